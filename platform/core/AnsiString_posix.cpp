#include "platform/core/AnsiString.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// iconv with a substitute for what the target code page cannot take; Qt 6.4
// has no GBK codec of its own, glibc's gconv has.
QByteArray convert(const char *to, const char *from, const QByteArray &in, const QByteArray &substitute)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.reserve(in.size() * 2 + 8);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char buf[512];
    while (srcLeft > 0) {
        char *dst = buf;
        size_t dstLeft = sizeof buf;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<qsizetype>(dst - buf));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: skip one input unit and put the substitute in.
            size_t unit = 1;
            if (qstrcmp(from, "UTF-16LE") == 0) {
                // A character outside the basic plane is two 16-bit units.
                const auto hi = static_cast<unsigned char>(src[1]);
                unit = (hi >= 0xD8 && hi <= 0xDB && srcLeft >= 4) ? 4 : 2;
            }
            const size_t skip = std::min(unit, srcLeft);
            src += skip;
            srcLeft -= skip;
            out.append(substitute);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QByteArray ToAnsi(const QString &text)
{
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return convert("GBK", "UTF-16LE", utf16, QByteArrayLiteral("?"));
}

QString FromAnsi(const QByteArray &bytes)
{
    const QByteArray utf8 = convert("UTF-8", "GBK", bytes, QByteArrayLiteral("\xEF\xBF\xBD"));
    return QString::fromUtf8(utf8);
}
