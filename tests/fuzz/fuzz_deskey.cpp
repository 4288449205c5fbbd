// The installation key file (deskey.hex): any text gives a key or nothing;
// a key comes only from a text of at most 64 bytes whose first 16 are its
// digits, in either case, followed by nothing but blanks and line breaks.
#include "shared/sharefun.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto key = DesKeyFromText(text);
    if (!key)
        return 0;
    if (text.size() < 16 || text.size() > DesKeyFileMaxSize)
        std::abort();
    // The key written out again is the text's first 16 characters.
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        const uint8_t byte = (*key)[i];
        if (std::toupper(static_cast<unsigned char>(text[2 * i])) != digits[byte >> 4]
            || std::toupper(static_cast<unsigned char>(text[2 * i + 1])) != digits[byte & 0x0F])
            std::abort();
    }
    for (qsizetype i = 16; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n')
            std::abort();
    return 0;
}
