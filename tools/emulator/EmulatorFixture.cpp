/*
 * Runs the emulator as a child process for the length of a test. The constructor makes a private
 * folder, starts the child with paths inside it and returns only once the ready line has arrived.
 * After that a control call writes one line and blocks for one reply line, while the card dump and
 * the frame log are read straight from the folder without asking the child.
 */
#include "tools/emulator/EmulatorFixture.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace emu {
namespace {

constexpr std::chrono::seconds kReplyTime { 5 };
constexpr std::chrono::seconds kQuitTime { 2 };

} // namespace

EmulatorFixture::EmulatorFixture(EmulatorOptions options)
{
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string and holds
    // the folder's real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "pn532-emu-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_dir = pattern;
    m_link = m_dir + "/ttyPN532";
    m_card = m_dir + "/card.mfd";
    m_log = m_dir + "/frames.log";

    std::vector<std::string> args { childproc::ProgramDir() + "/pn532-emu", "--link", m_link, "--log", m_log };
    if (options.WithCard)
        args.insert(args.end(), { "--card", m_card });
    else
        args.push_back("--no-card");
    if (options.PaceBaud > 0)
        args.insert(args.end(), { "--baud", std::to_string(options.PaceBaud) });
    args.insert(args.end(), options.ExtraArgs.begin(), options.ExtraArgs.end());
    std::string ready;
    try {
        m_emulator = std::make_unique<childproc::ChildProcess>("the emulator", std::move(args), kQuitTime);
        ready = ReadLine();
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the folder would stay behind
        // without this call.
        Shutdown();
        throw;
    }
    if (ready != "ready " + m_link) {
        Shutdown();
        throw std::runtime_error("the emulator did not start: " + ready);
    }
}

EmulatorFixture::~EmulatorFixture()
{
    Shutdown();
}

void EmulatorFixture::Shutdown()
{
    // The child ends before its folder goes, so it never runs on with its link and log deleted.
    // Clearing m_dir makes a second call do nothing.
    m_emulator.reset();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        m_dir.clear();
    }
}

std::string EmulatorFixture::ReadLine()
{
    std::optional<std::string> line = m_emulator->ReadLine(kReplyTime);
    if (!line)
        throw std::runtime_error("the emulator did not answer in time");
    return *line;
}

std::string EmulatorFixture::Send(const std::string &command)
{
    m_emulator->WriteLine(command);
    return ReadLine();
}

std::string EmulatorFixture::Expect(const std::string &command)
{
    std::string reply = Send(command);
    if (reply.rfind("ok", 0) != 0)
        throw std::runtime_error(command + ": " + reply);
    return reply;
}

std::string EmulatorFixture::MapPort(int32_t port)
{
    const std::string path = m_dir + "/iccrf.conf";
    // Port 2 gives the line "COM3=" followed by the link. The temporary stream closes at the end
    // of this statement, so the file is complete before the environment names it.
    std::ofstream(path) << "COM" << (port + 1) << "=" << m_link << "\n";
    ::setenv("ICCRF_CONF", path.c_str(), 1);
    return path;
}

std::string EmulatorFixture::PlaceBlankCard(const std::string &dump)
{
    const std::string reply = Expect("blank " + dump);
    // Skips "ok " to leave the UID; a bare "ok" gives an empty string.
    return reply.size() > 3 ? reply.substr(3) : std::string();
}

int EmulatorFixture::Beeps()
{
    const std::string reply = Send("beeps?");
    if (reply.rfind("beeps ", 0) != 0)
        throw std::runtime_error("beeps?: " + reply);
    return std::stoi(reply.substr(6));
}

std::pair<uint64_t, uint64_t> EmulatorFixture::Bytes()
{
    std::istringstream words(Send("bytes?"));
    std::string bytes, rx, tx;
    uint64_t received = 0, sent = 0;
    // "bytes rx 12 tx 34" is read as five words and returns { 12, 34 }.
    if (!(words >> bytes >> rx >> received >> tx >> sent) || bytes != "bytes")
        throw std::runtime_error("bytes?: unexpected reply");
    return { received, sent };
}

std::optional<cardsim::MifareClassic1K> EmulatorFixture::Card(const std::string &dump) const
{
    std::string error;
    return cardsim::MifareClassic1K::Load(dump.empty() ? m_card : dump, error);
}

std::string EmulatorFixture::Log() const
{
    std::ifstream file(m_log);
    std::ostringstream text;
    // A log that cannot be opened yields an empty string, not an exception.
    text << file.rdbuf();
    return text.str();
}

SilentLine::SilentLine()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // If one of these steps fails the path stays empty; a master that did open is still closed by
    // the destructor.
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
        m_path = ::ptsname(m_master);
}

SilentLine::~SilentLine()
{
    if (m_master >= 0)
        ::close(m_master);
}

} // namespace emu
