// Key-file decoding: any key entry text gives a block or nothing, never more;
// upper-case digit pairs give their byte; the decrypted block's digits are
// all below 16.
#include "devices/rfic/Des.h"
#include "issuing/KeyFile.h"

#include <cstdint>
#include <cstdlib>

namespace {
// Gives -1 for anything but 0-9 and A-F, lower-case letters included, so the check of the decoded
// bytes skips such pairs.
int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Eight bytes for the DES key and at least one for the key entry text.
    if (size < 9)
        return 0;
    rfic::DesBlock key {};
    for (int i = 0; i < 8; ++i)
        key[i] = data[i];
    const QByteArray hex(reinterpret_cast<const char *>(data + 8), static_cast<qsizetype>(size - 8));

    const auto block = KeyBlockFromHex(hex);
    // Only the length decides whether there is a block: 16 characters or more give one, even if
    // they are no hex digits.
    if (block.has_value() != (hex.size() >= 16))
        std::abort();
    if (!block)
        return 0;
    for (int i = 0; i < 8; ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        // For "3A", hi is 3 and lo is 10, which must give 0x3A.
        if (hi >= 0 && lo >= 0 && (*block)[i] != uint8_t(hi << 4 | lo))
            std::abort();
    }
    rfic::DesBlock cipher {}, plain {};
    for (int i = 0; i < 8; ++i)
        cipher[i] = (*block)[i];
    if (!rfic::DesDecryptBlock(key, cipher, plain))
        std::abort();
    std::array<uint8_t, 8> p {};
    for (int i = 0; i < 8; ++i)
        p[i] = plain[i];
    const rfic::SectorPin pin = PinFromPlainBlock(0, p);
    for (uint8_t d : pin.Digits)
        if (d > 15)
            std::abort();

    // Reuses the key's first four bytes as a sector number, low byte first, so negative ones occur
    // too. The top byte is widened to unsigned before the shift, which could overflow an int.
    const int32_t sector = static_cast<int32_t>(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24);
    const QString name = KeyEntryName(sector);
    if (!name.startsWith(u'S') || name.size() > 3)
        std::abort();
    return 0;
}
