// The profile file: any bytes parse, and a write changes the one value it
// names while every other value reads as before.
#include "platform/core/IniFiles.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
const char *const sections[] = { "s", "S", "communication", "[x", "" };
const char *const keys[] = { "k", "K", "CommPort", "a=b", " k " };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_profile_%1.ini").arg(::getpid());
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data + 1), static_cast<qint64>(size - 1));
    }
    TIniFile ini(path);
    QString before[5][5];
    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 5; ++k)
            before[s][k] = ini.ReadString(QLatin1String(sections[s]), QLatin1String(keys[k]), QStringLiteral("<none>"));

    const int ws = data[0] % 3, wk = (data[0] / 3) % 3; // sections and keys that can be written
    ini.WriteString(QLatin1String(sections[ws]), QLatin1String(keys[wk]), QStringLiteral("written"));

    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 5; ++k) {
            const QString now
                = ini.ReadString(QLatin1String(sections[s]), QLatin1String(keys[k]), QStringLiteral("<none>"));
            const bool sameSection
                = QLatin1String(sections[s]).compare(QLatin1String(sections[ws]), Qt::CaseInsensitive) == 0;
            const bool sameKey = QLatin1String(keys[k]).compare(QLatin1String(keys[wk]), Qt::CaseInsensitive) == 0;
            if (sameSection && sameKey) {
                if (now != QStringLiteral("written"))
                    std::abort();
            } else if (now != before[s][k]) {
                std::abort();
            }
        }
    return 0;
}
