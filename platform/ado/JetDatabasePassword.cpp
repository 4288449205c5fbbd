#include "platform/ado/JetDatabasePassword.h"

#include "platform/core/AnsiString.h"

#include <QFile>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr qsizetype encryptedStart = 0x18;
constexpr qsizetype passwordOffset = 0x42;
constexpr qsizetype creationDateOffset = 0x72;
constexpr qsizetype headerSize = encryptedStart + 128;

// RC4 keystream XORed over data, the way the header is obfuscated.
void rc4(const std::array<uint8_t, 4> &key, uint8_t *data, qsizetype size)
{
    std::array<uint8_t, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (qsizetype n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

} // namespace

TJetPasswordCheck CheckJetDatabasePassword(const QByteArray &page, const QString &password)
{
    static constexpr char magic[] = "\x00\x01\x00\x00Standard Jet DB";
    if (page.size() < headerSize || std::memcmp(page.constData(), magic, sizeof magic - 1) != 0)
        return TJetPasswordCheck::Unknown;
    const uint8_t version = uint8_t(page[0x14]);
    if (version > 1)
        return TJetPasswordCheck::Unknown;
    const bool jet4 = version == 1;

    QByteArray header = page.left(headerSize);
    auto *bytes = reinterpret_cast<uint8_t *>(header.data());
    rc4({ 0xC7, 0xDA, 0x39, 0x6B }, bytes + encryptedStart, jet4 ? 128 : 126);

    QByteArray stored = header.mid(passwordOffset, jet4 ? 40 : 20);
    if (jet4) {
        double created = 0;
        std::memcpy(&created, bytes + creationDateOffset, sizeof created); // little-endian, as the file
        if (!std::isfinite(created) || std::abs(created) > 2147483647.0)
            return TJetPasswordCheck::Unknown;
        const auto days = uint32_t(int32_t(created));
        for (qsizetype i = 0; i < stored.size(); ++i)
            stored[i] = char(uint8_t(stored[i]) ^ uint8_t(days >> (8 * (i % 4))));
    }
    if (stored.count('\0') == stored.size())
        return TJetPasswordCheck::NoPassword;

    if (!jet4) {
        const qsizetype end = stored.indexOf('\0');
        return stored.left(end < 0 ? stored.size() : end) == ToAnsi(password) ? TJetPasswordCheck::Matches
                                                                              : TJetPasswordCheck::Wrong;
    }
    // A text that starts with FF FE is stored compressed; passwords are not
    // written that way, so such a field is not read as one.
    if (uint8_t(stored[0]) == 0xFF && uint8_t(stored[1]) == 0xFE)
        return TJetPasswordCheck::Unknown;
    QString text;
    for (qsizetype i = 0; i + 1 < stored.size(); i += 2) {
        const char16_t unit = char16_t(uint8_t(stored[i]) | uint8_t(stored[i + 1]) << 8);
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text == password ? TJetPasswordCheck::Matches : TJetPasswordCheck::Wrong;
}

TJetPasswordCheck CheckJetDatabasePasswordFile(const QString &path, const QString &password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return TJetPasswordCheck::Unknown;
    return CheckJetDatabasePassword(file.read(headerSize), password);
}
