// The stored form of the database account and password: one DES block.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Bytes of text (GBK) one encoded credential holds.
inline constexpr int MaxCredentialBytes = 8;

// True when the text's GBK bytes fit one block.
bool CredentialFits(const QString &text);

// The text's GBK bytes, zero-padded to 8, encrypted with Des_Encrypt under
// key and written as 16 upper-case hex digits. None for a text longer than 8
// bytes: the block cannot hold it, and storing a part would keep a
// credential other than the one typed.
std::optional<QString> EncodeCredential(const QString &text, const std::array<uint8_t, 8> &key);
