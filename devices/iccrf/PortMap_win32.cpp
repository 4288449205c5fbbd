// The port map's ties to Windows: serial lines are COM1 and up, the
// program's folder comes from the loader.
#include "devices/iccrf/PortMap.h"

#include <cstdlib>
#include <string>

#include <windows.h>

namespace iccrf {
namespace {

std::string Utf8(const std::wstring &text)
{
    const int n
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

std::string ConfigFilePath()
{
    if (const wchar_t *env = _wgetenv(L"ICCRF_CONF"); env && *env)
        return Utf8(env);
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0)
            return "iccrf.conf";
        if (n < exe.size()) {
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    exe.erase(exe.find_last_of(L"\\/") + 1);
    return Utf8(exe) + "iccrf.conf";
}

std::string DefaultSerialPath(int32_t port)
{
    // The device namespace reaches COM10 and up too, which a bare name does not.
    return "\\\\.\\COM" + std::to_string(static_cast<int64_t>(port) + 1);
}

unsigned ThisSystem()
{
    return kWindows;
}

std::string_view ThisSystemName()
{
    return "Windows";
}

} // namespace iccrf
