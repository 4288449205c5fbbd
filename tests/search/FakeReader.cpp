/*
 * Plays a card reader library for tests: the C functions at the end pass each call to the one
 * global Reader, which answers from a table of ports and logs the call. A test resets it, sets up
 * the ports, runs the code under test and then reads the log. It can also hold an init call
 * halfway, to look at the caller while it is blocked. One mutex guards all this state, as the
 * calls may come from another thread.
 */
#include "FakeReader.h"

#include "shared/ShareApi.h"

#include <chrono>

FakeReader Reader;

using namespace std::chrono_literals;

void FakeReader::Reset()
{
    std::lock_guard lock(m_mutex);
    m_ports.fill(PortKind::Missing);
    m_log.clear();
    m_inits.clear();
    m_holdPort = -1;
    m_held = false;
}

void FakeReader::SetPort(int32_t port, PortKind kind)
{
    std::lock_guard lock(m_mutex);
    // A port outside the table throws std::out_of_range; a negative one turns into a huge index
    // and throws as well.
    m_ports.at(static_cast<size_t>(port)) = kind;
}

void FakeReader::HoldAt(int32_t port)
{
    // Has to be set before the call it should stop, because Init compares the port only once, on
    // its way in.
    std::lock_guard lock(m_mutex);
    m_holdPort = port;
}

bool FakeReader::WaitUntilHeld()
{
    std::unique_lock lock(m_mutex);
    // A hold that began before this call counts at once; false means none came within five
    // seconds.
    return m_changed.wait_for(lock, 5s, [this] { return m_held; });
}

void FakeReader::Release()
{
    std::lock_guard lock(m_mutex);
    // Cleared before the wake-up, since the held Init goes on only when this no longer matches its
    // port.
    m_holdPort = -1;
    m_changed.notify_all();
}

std::vector<std::string> FakeReader::Log()
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

void FakeReader::Note(const std::string &entry)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(entry);
}

std::vector<int32_t> FakeReader::Inits()
{
    std::lock_guard lock(m_mutex);
    return m_inits;
}

bool FakeReader::WaitForInits(size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 5s, [&] { return m_inits.size() >= count; });
}

int32_t FakeReader::Init(int32_t port, int32_t baud, bool everyRate)
{
    std::unique_lock lock(m_mutex);
    // Noted before any hold, so WaitForInits counts calls that have started, even one that is
    // still held.
    m_inits.push_back(port);
    m_changed.notify_all();
    if (port == m_holdPort) {
        m_held = true;
        m_changed.notify_all();
        // The wait gives up the mutex, so the test can read the log or change ports meanwhile.
        // After ten seconds the call goes on even without Release.
        m_changed.wait_for(lock, 10s, [&] { return m_holdPort != port; });
        m_held = false;
    }
    // Read after the hold, so a port changed during it decides the result.
    const PortKind kind = port >= 0 && port < 16 ? m_ports[static_cast<size_t>(port)] : PortKind::Missing;
    // A port of kind OtherRate refuses a probe with -6 but gives init a handle. The baud rate is
    // only logged and does not affect the result.
    const int32_t result = kind == PortKind::Missing ? -3
        : kind == PortKind::OtherRate && !everyRate  ? -6
                                                     : FakeHandle(port);
    m_log.push_back((everyRate ? "init(" : "probe(") + std::to_string(port) + "," + std::to_string(baud)
        + ")=" + std::to_string(result));
    return result;
}

int32_t FakeReader::Status(int32_t handle, unsigned char *status)
{
    std::lock_guard lock(m_mutex);
    // Undoes the handle numbering: 103 is port 3, and a handle below 100 gives a negative port,
    // which fails the range check.
    const int32_t port = handle - 100;
    const bool reader = port >= 0 && port < 16
        && (m_ports[static_cast<size_t>(port)] == PortKind::Reader
            || m_ports[static_cast<size_t>(port)] == PortKind::OtherRate);
    // The library writes the whole status block.
    if (status)
        for (int i = 0; i < 50; ++i)
            status[i] = static_cast<unsigned char>(i);
    // The block is filled even when the result is -6, so the caller's buffer must hold 50 bytes in
    // either case.
    const int32_t result = reader ? 0 : -6;
    m_log.push_back(
        std::string("status(") + std::to_string(handle) + (status ? "" : ",null") + ")=" + std::to_string(result));
    return result;
}

void FakeReader::Beep(int32_t handle, int32_t msec)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back("beep(" + std::to_string(handle) + "," + std::to_string(msec) + ")");
}

void FakeReader::Exit(int32_t handle)
{
    // Only logged: no port changes, so Status answers the same for this handle afterwards.
    std::lock_guard lock(m_mutex);
    m_log.push_back("exit(" + std::to_string(handle) + ")");
}

extern "C" {
int32_t rf_probe(int32_t port, int32_t baud)
{
    return Reader.Init(port, baud, false);
}
int32_t rf_init(int32_t port, int32_t baud)
{
    return Reader.Init(port, baud, true);
}
int32_t rf_get_status(int32_t icdev, unsigned char *status)
{
    return Reader.Status(icdev, status);
}
int32_t rf_beep(int32_t icdev, int32_t msec)
{
    Reader.Beep(icdev, msec);
    return 0;
}
int32_t rf_exit(int32_t icdev)
{
    Reader.Exit(icdev);
    return 0;
}
}
