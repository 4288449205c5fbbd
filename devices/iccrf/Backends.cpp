// Which backend serves a port map entry, and the loading of the backends
// that are modules.
#include "devices/iccrf/ReaderBackend.h"

#include "devices/iccrf/iccrf_ext.h"

#include <cstdio>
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
    explicit Module(const char *file)
        : m_file(file)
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
    ModuleOpenFn Load() const { return LoadModuleEntry(m_file); }

    const char *const m_file;
    std::mutex m_lock;
    ModuleOpenFn m_entry = nullptr;
};

int32_t OpenModule(Module &module, const std::string &target, std::unique_ptr<ReaderBackend> &out)
{
    const ModuleOpenFn open = module.Entry();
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
    // Never destroyed, like the handle table: a backend may be closed at exit.
    static auto *pcsc = new Module(ICCRF_PCSC_MODULE);
    static auto *nfc = new Module(ICCRF_NFC_MODULE);
    if (const std::optional<std::string> why = KindRefusal(entry.Type)) {
        std::fprintf(stderr, "iccrf: %s\n", why->c_str());
        return ICCRF_EPORT;
    }
    switch (entry.Type) {
    case PortEntry::Kind::Serial:
        return OpenSerialPn532(entry.Target, baud, rates, out);
    case PortEntry::Kind::Pcsc:
        return OpenModule(*pcsc, entry.Target, out);
    case PortEntry::Kind::Nfc:
        return OpenModule(*nfc, entry.Target, out);
    }
    return ICCRF_EPORT;
}

} // namespace iccrf
