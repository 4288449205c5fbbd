// The reader library's port map: any text gives every port an entry with a
// target and no surrounding blanks, the last good line for a port wins, and
// a line of an unknown kind or with an empty target changes nothing.
#include "devices/iccrf/PortMap.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool Same(const iccrf::PortEntry &a, const iccrf::PortEntry &b)
{
    return a.Kind == b.Kind && a.Target == b.Target;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (int32_t port = 0; port < 8; ++port) {
        const iccrf::PortEntry entry = iccrf::PortEntryIn(text, port);
        Check(!entry.Target.empty());
        Check(!std::isspace(static_cast<unsigned char>(entry.Target.front())));
        Check(!std::isspace(static_cast<unsigned char>(entry.Target.back())));
        Check(entry.Target.find('\n') == std::string::npos);

        const std::string name = "COM" + std::to_string(port + 1);
        Check(Same(iccrf::PortEntryIn(text + "\n" + name + "=pcsc:\n", port), entry));
        Check(Same(iccrf::PortEntryIn(text + "\n" + name + "=usb:reader\n", port), entry));
        Check(Same(iccrf::PortEntryIn(text + "\n# " + name + "=/dev/null\n", port), entry));
        const iccrf::PortEntry last = iccrf::PortEntryIn(text + "\n" + name + " = nfc: pn53x_usb \n", port);
        Check(last.Kind == iccrf::FindReaderKind("nfc") && last.Target == "pn53x_usb");
        const iccrf::PortEntry path = iccrf::PortEntryIn(text + "\n" + name + "=/dev/ttyUSB0\n", port);
        Check(path.Kind == &iccrf::SerialKind() && path.Target == "/dev/ttyUSB0");
    }
    return 0;
}
