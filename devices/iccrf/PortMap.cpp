#include "devices/iccrf/PortMap.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace iccrf {
namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool SamePortName(std::string_view key, int32_t port)
{
    if (key.size() < 4 || std::toupper(static_cast<unsigned char>(key[0])) != 'C'
        || std::toupper(static_cast<unsigned char>(key[1])) != 'O'
        || std::toupper(static_cast<unsigned char>(key[2])) != 'M')
        return false;
    return key.substr(3) == std::to_string(static_cast<int64_t>(port) + 1);
}

} // namespace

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

std::string DevicePathIn(const std::string &configText, int32_t port)
{
    std::string path = "/dev/ttyS" + std::to_string(port);
    std::istringstream lines(configText);
    for (std::string line; std::getline(lines, line);) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos || !SamePortName(Trim(text.substr(0, eq)), port))
            continue;
        const std::string_view value = Trim(text.substr(eq + 1));
        if (!value.empty())
            path.assign(value);
    }
    return path;
}

std::string DevicePath(int32_t port)
{
    std::ifstream file(ConfigFilePath(), std::ios::binary);
    if (!file)
        return DevicePathIn({}, port);
    std::ostringstream text;
    text << file.rdbuf();
    return DevicePathIn(text.str(), port);
}

} // namespace iccrf
