#include "dbconfig/DBCredentials.h"

#include "platform/core/AnsiString.h"
#include "shared/ShareApi.h"

#include <cstring>

bool CredentialFits(const QString &text)
{
    return ToAnsi(text).size() <= MaxCredentialBytes;
}

std::optional<QString> EncodeCredential(const QString &text, const std::array<uint8_t, 8> &key)
{
    const QByteArray bytes = ToAnsi(text);
    if (bytes.size() > MaxCredentialBytes)
        return std::nullopt;
    unsigned char plain[8] = {};
    unsigned char cipher[8] = {};
    std::memcpy(plain, bytes.constData(), static_cast<size_t>(bytes.size()));
    std::array<uint8_t, 8> keyCopy = key;
    Des_Encrypt(cipher, plain, keyCopy.data());
    std::memset(plain, 0, sizeof plain);
    static constexpr char digits[] = "0123456789ABCDEF";
    QString hex;
    hex.reserve(16);
    for (unsigned char byte : cipher) {
        hex += QLatin1Char(digits[byte >> 4]);
        hex += QLatin1Char(digits[byte & 0x0F]);
    }
    return hex;
}
