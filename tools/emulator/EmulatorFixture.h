// Starts the PN532 emulator (pn532-emu, found beside the running program)
// for a test, on a fresh temporary folder, and controls it.
//
//   emu::EmulatorFixture reader;          // card.mfd: a blank card, saved in reader.Dir()
//   reader.MapPort(2);                    // COM3 is the emulator, through $ICCRF_CONF
//   int32_t h = rf_init(2, 115200);
//   reader.Send("fault silent");          // any control command, one reply line
//   reader.RemoveCard();  reader.PlaceCard(path);  reader.Beeps();
//   auto card = reader.Card();            // the card as the dump holds it now
//
// The constructor throws std::runtime_error when the emulator cannot be
// started or does not report ready within 5 s; every command waits at most
// 5 s for its reply and throws after that. The destructor ends the
// emulator (quit, then SIGKILL after 2 s) and removes the folder.
// MapPort sets the environment variable ICCRF_CONF for the whole process:
// one fixture per test at a time.
#pragma once

#include "devices/cardsim/MifareClassic.h"
#include "tools/childproc/ChildProcess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct EmulatorOptions
{
    bool WithCard = true; // false: the reader starts empty
    int32_t PaceBaud = 0; // pace the line at this rate (0: answer at once); it follows the chip to another rate
    std::vector<std::string> ExtraArgs;
};

class EmulatorFixture
{
public:
    explicit EmulatorFixture(EmulatorOptions options = {});
    ~EmulatorFixture();
    EmulatorFixture(const EmulatorFixture &) = delete;
    EmulatorFixture &operator=(const EmulatorFixture &) = delete;

    const std::string &Dir() const { return m_dir; }
    // The symlink to the emulator's terminal: the device path of the reader.
    const std::string &PortPath() const { return m_link; }
    // The dump that holds the card laid at start (Dir()/card.mfd).
    const std::string &CardPath() const { return m_card; }
    const std::string &LogPath() const { return m_log; }

    // Writes Dir()/iccrf.conf mapping port (0 is COM1) to PortPath() and
    // points ICCRF_CONF at it. Returns the file's path.
    std::string MapPort(int32_t port);

    // Sends one control command and returns its reply line.
    std::string Send(const std::string &command);
    // Sends a command and throws std::runtime_error unless it answers "ok...".
    std::string Expect(const std::string &command);

    void RemoveCard() { Expect("remove"); }
    void PlaceCard(const std::string &dump) { Expect("place " + dump); }
    // Lays a blank card with a fresh UID, saved at dump; returns its UID in hex.
    std::string PlaceBlankCard(const std::string &dump);
    int Beeps();
    // Bytes the emulator received and sent so far.
    std::pair<uint64_t, uint64_t> Bytes();
    // The card as its dump file holds it now (nothing when unreadable).
    std::optional<cardsim::MifareClassic1K> Card(const std::string &dump = {}) const;
    std::string Log() const;

private:
    std::string ReadLine();
    void Shutdown();

    std::string m_dir, m_link, m_card, m_log;
    std::unique_ptr<childproc::ChildProcess> m_emulator;
};

// A line on which nobody answers: a pseudo terminal whose other end is held
// open and never read.
class SilentLine
{
public:
    SilentLine();
    ~SilentLine();
    SilentLine(const SilentLine &) = delete;
    SilentLine &operator=(const SilentLine &) = delete;

    const std::string &Path() const { return m_path; }

private:
    int m_master = -1;
    std::string m_path;
};

} // namespace emu
