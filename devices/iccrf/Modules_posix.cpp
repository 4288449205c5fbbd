// Backend modules through the dynamic loader.
#include "devices/iccrf/ReaderBackend.h"

#include <dlfcn.h>

#include <string>

namespace iccrf {

ModuleOpenFn LoadModuleEntry(const char *file)
{
    Dl_info self {};
    if (!::dladdr(reinterpret_cast<void *>(&OpenBackend), &self) || !self.dli_fname)
        return nullptr;
    std::string path = self.dli_fname;
    const auto slash = path.find_last_of('/');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
    // Never closed: its backends may outlive any one open.
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    return reinterpret_cast<ModuleOpenFn>(::dlsym(module, kModuleOpenName));
}

} // namespace iccrf
