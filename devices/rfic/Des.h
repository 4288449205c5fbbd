// Single-block DES (FIPS 46-3), the cipher of the key files and of the stored
// database credentials. Any 8-byte key is accepted: the parity bits are
// ignored and weak keys are allowed, because installations chose their keys
// freely and every existing file must still decrypt.
#pragma once

#include <array>
#include <cstdint>

namespace rfic {

using DesBlock = std::array<uint8_t, 8>;

// Encrypts or decrypts one block in ECB mode. False only when the cipher
// library fails; the output is then all zeros.
bool DesEncryptBlock(const DesBlock &key, const DesBlock &in, DesBlock &out);
bool DesDecryptBlock(const DesBlock &key, const DesBlock &in, DesBlock &out);

} // namespace rfic
