// Which backend serves a port map entry, and the loading of the backends
// that are modules.
#include "devices/iccrf/ReaderBackend.h"

#include "devices/iccrf/iccrf_ext.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace iccrf {
namespace {

// A backend module, looked for in the library's own folder: the program's
// folder as installed, the build's bin/ in the tree. A module that cannot
// be loaded is tried again at the next open of its kind.
class Module
{
public:
    explicit Module(std::string file)
        : m_file(std::move(file))
    {
    }

    ModuleOpenFn Entry()
    {
        std::lock_guard guard(m_lock);
        if (!m_entry)
            m_entry = Load();
        return m_entry;
    }

private:
    ModuleOpenFn Load() const { return LoadModuleEntry(m_file.c_str()); }

    const std::string m_file;
    std::mutex m_lock;
    ModuleOpenFn m_entry = nullptr;
};

// The module of a kind, made on first use. Never destroyed, like the handle
// table: a backend may be closed at exit.
Module &ModuleOf(const ReaderKind &kind)
{
    static std::mutex lock;
    static auto *modules = new std::map<const ReaderKind *, Module>;
    std::lock_guard guard(lock);
    auto found = modules->find(&kind);
    if (found == modules->end())
        found
            = modules->try_emplace(&kind, ICCRF_MODULE_PREFIX "iccrf_" + std::string(kind.Module) + ICCRF_MODULE_SUFFIX)
                  .first;
    return found->second;
}

int32_t OpenModule(const ReaderKind &kind, const std::string &target, std::unique_ptr<ReaderBackend> &out)
{
    const ModuleOpenFn open = ModuleOf(kind).Entry();
    if (!open)
        return ICCRF_EPORT; // as for a reader that is not there
    ReaderBackend *backend = nullptr;
    const int32_t rc = open(target.c_str(), &backend);
    if (rc == ICCRF_OK)
        out.reset(backend);
    return rc;
}

} // namespace

int32_t OpenBackend(const PortEntry &entry, int32_t baud, RateSearch rates, std::unique_ptr<ReaderBackend> &out)
{
    const ReaderKind &kind = *entry.Kind;
    if (const std::optional<std::string> why = KindRefusal(kind)) {
        std::fprintf(stderr, "iccrf: %s\n", why->c_str());
        return ICCRF_EPORT;
    }
    if (kind.Open)
        return kind.Open(entry.Target, baud, rates, out);
    return OpenModule(kind, entry.Target, out);
}

} // namespace iccrf
