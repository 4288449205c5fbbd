#include "issuing/KeyFile.h"

#include "shared/sharefun.h"

namespace {

// A digit pair with the second digit unmasked, so that a key file in use
// decodes to the key its cards were issued with.
uint8_t unmaskedPair(char high, char low)
{
    return static_cast<uint8_t>(
        ((static_cast<uint32_t>(HexCharValue(high)) << 4) | static_cast<uint32_t>(HexCharValue(low))) & 0xFF);
}

} // namespace

QString KeyEntryName(int32_t sector)
{
    return QStringLiteral("S") + QString::fromLatin1(RightChars("00" + QByteArray::number(sector), 2));
}

std::optional<std::array<uint8_t, 8>> KeyBlockFromHex(const QByteArray &hex)
{
    if (hex.size() < 16)
        return std::nullopt;
    std::array<uint8_t, 8> block {};
    for (int i = 0; i < 8; ++i)
        block[i] = unmaskedPair(hex[2 * i], hex[2 * i + 1]);
    return block;
}

rfic::SectorPin PinFromPlainBlock(int32_t sector, const std::array<uint8_t, 8> &plain)
{
    rfic::SectorPin pin;
    pin.Sector = sector;
    for (int i = 0; i < 3; ++i) {
        pin.Digits[2 * i] = plain[i] >> 4;
        pin.Digits[2 * i + 1] = plain[i] & 0x0F;
    }
    pin.Byte1 = unmaskedPair(static_cast<char>(plain[3]), static_cast<char>(plain[4]));
    pin.Byte2 = unmaskedPair(static_cast<char>(plain[5]), static_cast<char>(plain[6]));
    return pin;
}
