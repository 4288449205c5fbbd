// The port map's ties to POSIX systems: serial lines are /dev/ttyS<n>, the
// program's folder comes from the kernel.
#include "devices/iccrf/PortMap.h"

#include <cstdlib>
#include <unistd.h>

namespace iccrf {

std::string ConfigFilePath()
{
    if (const char *env = std::getenv("ICCRF_CONF"); env && *env)
        return env;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "iccrf.conf";
    std::string dir(exe, static_cast<size_t>(n));
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "iccrf.conf";
}

std::string DefaultSerialPath(int32_t port)
{
    return "/dev/ttyS" + std::to_string(port);
}

unsigned ThisSystem()
{
    return kPosixSystems;
}

std::string_view ThisSystemName()
{
    return "this system";
}

} // namespace iccrf
