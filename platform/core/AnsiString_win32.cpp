// GBK is Windows' code page 936. Each character is converted alone, so that
// one that cannot be converted gives one substitute, as on the other systems.
#include "platform/core/AnsiString.h"

#include <windows.h>

namespace {

constexpr UINT Gbk = 936;

} // namespace

QByteArray ToAnsi(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size();) {
        const int count
            = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        char bytes[8];
        BOOL substituted = FALSE;
        const int n
            = WideCharToMultiByte(Gbk, WC_NO_BEST_FIT_CHARS, units + i, count, bytes, sizeof bytes, "?", &substituted);
        if (n <= 0 || substituted)
            out.append('?');
        else
            out.append(bytes, n);
        i += count;
    }
    return out;
}

QString FromAnsi(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int count = lead >= 0x80 && IsDBCSLeadByteEx(Gbk, lead) && i + 1 < bytes.size() ? 2 : 1;
        wchar_t units[4];
        const int n = MultiByteToWideChar(Gbk, MB_ERR_INVALID_CHARS, bytes.constData() + i, count, units, 4);
        if (n <= 0) {
            // An invalid sequence: one byte is skipped and stands as U+FFFD.
            out.append(QChar(0xFFFD));
            ++i;
            continue;
        }
        out.append(QString::fromWCharArray(units, n));
        i += count;
    }
    return out;
}
