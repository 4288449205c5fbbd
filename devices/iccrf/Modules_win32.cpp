// Backend modules through LoadLibraryW.
#include "devices/iccrf/ReaderBackend.h"

#include <string>

#include <windows.h>

namespace iccrf {

ModuleOpenFn LoadModuleEntry(const char *file)
{
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&OpenBackend), &self))
        return nullptr;
    std::wstring path(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return nullptr;
    path.resize(n);
    path.erase(path.find_last_of(L"\\/") + 1);
    for (const char *c = file; *c; ++c)
        path += static_cast<wchar_t>(*c); // module names are ASCII
    // Its own folder first for what the module itself links (winscard is
    // the system's). Never freed: its backends may outlive any one open.
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return nullptr;
    return reinterpret_cast<ModuleOpenFn>(reinterpret_cast<void *>(GetProcAddress(module, kModuleOpenName)));
}

} // namespace iccrf
