// The customer's key file (key.dtu): an INI text with the sector number in
// [CUSTOMERINF] SECNUM and, in [CUSTOMERKEY] S00..S15, the sector key as 16
// upper-case hex digits of one DES-encrypted block under the installation's
// key. The decrypted block holds six key digits in bytes 0 to 2 (high half
// first) and two bytes as ASCII hex digit pairs in bytes 3-4 and 5-6.
#pragma once

#include "devices/rfic/CardLayout.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

inline constexpr const char *KeyFileName = "key.dtu";

// "S" and the last two characters of "00" followed by the sector in decimal:
// S00 to S15; 123 gives S23.
QString KeyEntryName(int32_t sector);

// The 8 encrypted bytes of a key entry (GBK bytes): byte i is the low 8 bits
// of (digit 2i shifted left by 4) OR digit 2i+1, the second digit unmasked,
// so any character that is no upper-case hex digit there makes the byte FF.
// Digits after the 16th are ignored; no result for fewer than 16.
std::optional<std::array<uint8_t, 8>> KeyBlockFromHex(const QByteArray &hex);

// What the card library is given for the sector: the six key digits and the
// two bytes of the decrypted key block.
rfic::SectorPin PinFromPlainBlock(int32_t sector, const std::array<uint8_t, 8> &plain);
