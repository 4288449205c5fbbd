// Which backend serves a port map entry.
#include "devices/iccrf/ReaderBackend.h"

#include "devices/iccrf/iccrf_ext.h"

namespace iccrf {

int32_t OpenBackend(const PortEntry &entry, int32_t baud, std::unique_ptr<ReaderBackend> &out)
{
    switch (entry.Type) {
    case PortEntry::Kind::Serial:
        return OpenSerialPn532(entry.Target, baud, out);
    case PortEntry::Kind::Pcsc:
        return OpenPcsc(entry.Target, out);
    case PortEntry::Kind::Nfc:
        return OpenLibnfc(entry.Target, out);
    }
    return ICCRF_EPORT;
}

} // namespace iccrf
