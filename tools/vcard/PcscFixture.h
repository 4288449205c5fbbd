// Starts the virtual PC/SC reader (vpcd-card, found beside the running
// program) for the tests of a process, on a fresh temporary folder, and
// controls it.
//
//   vcard::PcscFixture &reader = vcard::PcscFixture::Shared();
//   reader.Reset();                       // a blank card at CardPath(), no fault
//   reader.MapPort(3);                    // COM4 is "pcsc:Varnel", through $ICCRF_CONF
//   int32_t h = rf_init(3, 115200);
//   reader.Send("other");                 // any control command, one reply line
//   auto card = reader.Card();            // the card as the dump holds it now
//
// pcsc-lite's client reads PCSCLITE_CSOCK_NAME once per process, so a
// process has one virtual reader, made at the first Shared() (which sets
// that variable to the reader's own pcscd) and ended at exit (which stops
// its pcscd and removes the folder). Shared() throws vcard::Unavailable,
// every time, when pcscd cannot run here (the test skips with what()), and
// std::runtime_error when the program fails otherwise; every command waits
// at most 5 s for its reply.
#pragma once

#include "devices/cardsim/MifareClassic.h"
#include "tools/childproc/ChildProcess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcard {

struct Unavailable : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// How to make the PC/SC tests run, for a skipped test's message.
extern const char *const kHowToRun;

struct PcscOptions
{
    bool WithCard = true;
    std::string KeyForm = "type"; // the LOAD KEYS form the reader takes: "slot" or "type"
};

class PcscFixture
{
public:
    static PcscFixture &Shared();
    explicit PcscFixture(PcscOptions options = {});
    ~PcscFixture();
    // Lays a blank card at CardPath() on a freshly started pcscd, with the
    // default LOAD KEYS form and no fault.
    void Reset();
    PcscFixture(const PcscFixture &) = delete;
    PcscFixture &operator=(const PcscFixture &) = delete;

    const std::string &Dir() const { return m_dir; }
    const std::string &CardPath() const { return m_card; }
    std::string Log() const;

    // Writes Dir()/iccrf.conf mapping port (0 is COM1) to the reader and
    // points ICCRF_CONF at it. Returns the file's path.
    std::string MapPort(int32_t port);

    // SIGSTOP to the virtual reader and its pcscd: the card and pcscd stop
    // answering, the client's calls wait. Thaw lets both go on.
    void Freeze();
    void Thaw();

    std::string Send(const std::string &command);
    // Sends a command and throws std::runtime_error unless it answers "ok...".
    std::string Expect(const std::string &command);
    // Lays a blank card with a fresh UID, saved at dump; returns its UID in hex.
    std::string PlaceBlankCard(const std::string &dump);
    std::optional<cardsim::MifareClassic1K> Card(const std::string &dump = {}) const;

private:
    void Shutdown();

    std::string m_dir, m_card, m_log;
    std::unique_ptr<childproc::ChildProcess> m_program;
    bool m_fresh = false; // as Reset() leaves it, and nothing done since
};

} // namespace vcard
