/*
 * Turns eight random bytes into sixteen hex digits and a newline for CreateKeyFile, whose result
 * goes back unchanged; when RandomBytes fails, no file is touched.
 */
#include "tools/keyfile/NewDesKey.h"

#include <array>
#include <cstdint>

namespace keyfile {

std::optional<QString> WriteNewDesKeyFile(const QString &fileName)
{
    std::array<uint8_t, 8> key {};
    if (const std::optional<QString> why = RandomBytes(key.data(), key.size()))
        return QStringLiteral("no random bytes: %1").arg(*why);
    static const char digits[] = "0123456789ABCDEF";
    std::array<char, 17> text {};
    for (size_t i = 0; i < key.size(); ++i) {
        // High nibble first: a byte 0x3F becomes '3' then 'F'.
        text[2 * i] = digits[key[i] >> 4];
        text[2 * i + 1] = digits[key[i] & 0x0F];
    }
    text[16] = '\n';
    key.fill(0);
    std::optional<QString> result = CreateKeyFile(fileName, text.data(), text.size());
    text.fill(0);
    return result;
}

} // namespace keyfile
