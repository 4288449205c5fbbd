// The profile text, parsed and edited in memory: any bytes parse, a write
// changes the one value it names while every other value reads as before,
// and writing the same value again changes nothing.
#include "platform/core/IniFiles.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {
const char *const sections[] = { "s", "S", "communication", "[x", "" };
const char *const keys[] = { "k", "K", "CommPort", "a=b", " k " };
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    std::optional<QByteArray> before[5][5];
    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 5; ++k)
            before[s][k] = profile::FindValue(text, QLatin1String(sections[s]), QLatin1String(keys[k]));

    const int ws = data[0] % 3, wk = (data[0] / 3) % 3; // sections and keys that can be written
    const QString section = QLatin1String(sections[ws]), key = QLatin1String(keys[wk]);
    if (!profile::IsWritable(section, key, QStringLiteral("written")))
        std::abort();
    const QByteArray written = profile::WithValue(text, section, key, "written");

    for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 5; ++k) {
            const std::optional<QByteArray> now
                = profile::FindValue(written, QLatin1String(sections[s]), QLatin1String(keys[k]));
            const bool sameSection = QLatin1String(sections[s]).compare(section, Qt::CaseInsensitive) == 0;
            const bool sameKey = QLatin1String(keys[k]).compare(key, Qt::CaseInsensitive) == 0;
            if (sameSection && sameKey) {
                if (now != QByteArray("written"))
                    std::abort();
            } else if (now != before[s][k]) {
                std::abort();
            }
        }
    if (profile::WithValue(written, section, key, "written") != written)
        std::abort();
    return 0;
}
