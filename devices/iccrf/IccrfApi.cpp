// The exported C functions of libiccrf. Handles are small positive numbers
// into a table shared by all threads; calls on one handle are serialised by
// that reader's own lock, so the search worker and the window may call the
// library at the same time. Each handle holds the backend of its port's
// kind (ReaderBackend.h); nothing of it shows here. No exception leaves a
// function.
#pragma GCC visibility push(default)
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"
#pragma GCC visibility pop

#include "devices/iccrf/PortMap.h"
#include "devices/iccrf/ReaderBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#define ICCRF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace iccrf;

struct Reader
{
    std::mutex Lock;
    std::unique_ptr<ReaderBackend> Backend; // null once rf_exit closed it
};

class HandleTable
{
public:
    int32_t Add(std::shared_ptr<Reader> reader)
    {
        std::lock_guard guard(m_lock);
        int32_t handle = 1;
        for (const auto &entry : m_readers) {
            if (entry.first != handle)
                break;
            ++handle;
        }
        m_readers.emplace(handle, std::move(reader));
        return handle;
    }
    std::shared_ptr<Reader> Find(int32_t handle)
    {
        std::lock_guard guard(m_lock);
        const auto it = m_readers.find(handle);
        return it == m_readers.end() ? nullptr : it->second;
    }
    std::shared_ptr<Reader> Remove(int32_t handle)
    {
        std::lock_guard guard(m_lock);
        const auto it = m_readers.find(handle);
        if (it == m_readers.end())
            return nullptr;
        auto reader = std::move(it->second);
        m_readers.erase(it);
        return reader;
    }

private:
    std::mutex m_lock;
    std::map<int32_t, std::shared_ptr<Reader>> m_readers;
};

// Never destroyed: a thread may still call the library while the program exits.
HandleTable &Table()
{
    static auto *table = new HandleTable;
    return *table;
}

template <class Body> int32_t Guarded(Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return ICCRF_EINTERNAL;
    }
}

// Runs body on the open reader behind handle, holding that reader's lock.
template <class Body> int32_t WithReader(int32_t handle, Body body) noexcept
{
    return Guarded([&] {
        const std::shared_ptr<Reader> reader = Table().Find(handle);
        if (!reader)
            return ICCRF_EHANDLE;
        std::lock_guard guard(reader->Lock);
        if (!reader->Backend)
            return ICCRF_EHANDLE; // closed by rf_exit while this call waited
        return body(*reader->Backend);
    });
}

bool ValidBlock(int32_t block)
{
    return block >= 0 && block <= 63;
}

// Longest beep, so that a large setting cannot stall a caller.
constexpr int32_t kLongestBeepMs = 1000;

// Opens port and gives its handle; a PN532 that does not answer at baud is
// looked for as rates says.
int32_t OpenPort(int32_t port, int32_t baud, RateSearch rates) noexcept
{
    return Guarded([&] {
        if (port < 0)
            return ICCRF_EPORT;
        auto reader = std::make_shared<Reader>();
        if (const int32_t rc = OpenBackend(PortEntryOf(port), baud, rates, reader->Backend); rc != ICCRF_OK)
            return rc;
        return Table().Add(std::move(reader));
    });
}

} // namespace

ICCRF_EXPORT int32_t rf_init(int32_t port, int32_t baud)
{
    return OpenPort(port, baud, RateSearch::EveryRate);
}

ICCRF_EXPORT int32_t rf_probe(int32_t port, int32_t baud)
{
    return OpenPort(port, baud, RateSearch::PowerUpRate);
}

ICCRF_EXPORT int32_t rf_exit(int32_t icdev)
{
    return Guarded([&] {
        const std::shared_ptr<Reader> reader = Table().Remove(icdev);
        if (!reader)
            return ICCRF_EHANDLE;
        std::lock_guard guard(reader->Lock);
        reader->Backend.reset();
        return ICCRF_OK;
    });
}

ICCRF_EXPORT int32_t rf_get_status(int32_t icdev, unsigned char *status)
{
    if (!status)
        return ICCRF_EARG;
    std::memset(status, 0, 50);
    return WithReader(icdev, [&](ReaderBackend &reader) {
        std::string text;
        const int32_t rc = reader.Status(text);
        if (rc == ICCRF_OK)
            std::snprintf(reinterpret_cast<char *>(status), 50, "%s", text.c_str());
        return rc;
    });
}

ICCRF_EXPORT int32_t rf_beep(int32_t icdev, int32_t msec)
{
    return WithReader(icdev, [&](ReaderBackend &reader) { return reader.Beep(std::clamp(msec, 0, kLongestBeepMs)); });
}

ICCRF_EXPORT int32_t rf_card(int32_t icdev, int32_t /*mode*/, unsigned char *snr)
{
    if (!snr)
        return ICCRF_EARG;
    return WithReader(icdev, [&](ReaderBackend &reader) {
        std::array<uint8_t, 4> uid {};
        const int32_t rc = reader.SelectCard(uid);
        if (rc == ICCRF_OK)
            std::copy(uid.begin(), uid.end(), snr);
        return rc;
    });
}

ICCRF_EXPORT int32_t rf_authentication_key(int32_t icdev, int32_t key_type, int32_t block, const unsigned char *key)
{
    if (!key || !ValidBlock(block) || (key_type != 0 && key_type != 1))
        return ICCRF_EARG;
    return WithReader(icdev, [&](ReaderBackend &reader) {
        return reader.Authenticate(key_type == 1, static_cast<uint8_t>(block), std::span<const uint8_t, 6>(key, 6));
    });
}

ICCRF_EXPORT int32_t rf_read(int32_t icdev, int32_t block, unsigned char *data)
{
    if (!data || !ValidBlock(block))
        return ICCRF_EARG;
    return WithReader(icdev, [&](ReaderBackend &reader) {
        return reader.ReadBlock(static_cast<uint8_t>(block), std::span<uint8_t, 16>(data, 16));
    });
}

ICCRF_EXPORT int32_t rf_write(int32_t icdev, int32_t block, const unsigned char *data)
{
    if (!data || !ValidBlock(block))
        return ICCRF_EARG;
    return WithReader(icdev, [&](ReaderBackend &reader) {
        return reader.WriteBlock(static_cast<uint8_t>(block), std::span<const uint8_t, 16>(data, 16));
    });
}

ICCRF_EXPORT int32_t rf_halt(int32_t icdev)
{
    return WithReader(icdev, [](ReaderBackend &reader) { return reader.Release(); });
}
