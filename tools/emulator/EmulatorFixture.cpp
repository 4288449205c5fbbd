#include "tools/emulator/EmulatorFixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace emu {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kReplyTime { 5 };
constexpr std::chrono::seconds kQuitTime { 2 };

std::string ProgramDir()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the running program");
    std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

EmulatorFixture::EmulatorFixture(EmulatorOptions options)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pn532-emu-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_dir = pattern;
    m_link = m_dir + "/ttyPN532";
    m_card = m_dir + "/card.mfd";
    m_log = m_dir + "/frames.log";

    const std::string program = ProgramDir() + "/pn532-emu";
    std::vector<std::string> args { program, "--link", m_link, "--log", m_log };
    if (options.WithCard)
        args.insert(args.end(), { "--card", m_card });
    else
        args.push_back("--no-card");
    if (options.PaceBaud > 0)
        args.insert(args.end(), { "--baud", std::to_string(options.PaceBaud) });
    args.insert(args.end(), options.ExtraArgs.begin(), options.ExtraArgs.end());
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("cannot create a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_toEmulator = in[1];
    m_fromEmulator = out[0];
    if (rc != 0) {
        m_pid = -1;
        Shutdown();
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    std::string ready;
    try {
        ready = ReadLine();
    } catch (...) {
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
    if (m_toEmulator >= 0) {
        // Quit, or end of input: either makes the emulator end.
        static const char quit[] = "quit\n";
        [[maybe_unused]] const ssize_t n = ::write(m_toEmulator, quit, sizeof quit - 1);
        ::close(m_toEmulator);
        m_toEmulator = -1;
    }
    if (m_pid > 0) {
        // The emulator's output closes when it exits.
        const auto deadline = Clock::now() + kQuitTime;
        char buffer[256];
        for (;;) {
            pollfd pfd { m_fromEmulator, POLLIN, 0 };
            const int wait = RemainingMs(deadline);
            if (wait == 0 || ::poll(&pfd, 1, wait) <= 0)
                break;
            if (::read(m_fromEmulator, buffer, sizeof buffer) <= 0)
                break;
        }
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    if (m_fromEmulator >= 0)
        ::close(m_fromEmulator);
    m_fromEmulator = -1;
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        m_dir.clear();
    }
}

std::string EmulatorFixture::ReadLine()
{
    const auto deadline = Clock::now() + kReplyTime;
    for (;;) {
        if (const size_t end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd pfd { m_fromEmulator, POLLIN, 0 };
        const int wait = RemainingMs(deadline);
        if (wait == 0 || ::poll(&pfd, 1, wait) <= 0)
            throw std::runtime_error("the emulator did not answer in time");
        char buffer[256];
        const ssize_t n = ::read(m_fromEmulator, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("the emulator has ended");
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string EmulatorFixture::Send(const std::string &command)
{
    const std::string line = command + "\n";
    if (::write(m_toEmulator, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("cannot send to the emulator");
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
    std::ofstream(path) << "COM" << (port + 1) << "=" << m_link << "\n";
    ::setenv("ICCRF_CONF", path.c_str(), 1);
    return path;
}

std::string EmulatorFixture::PlaceBlankCard(const std::string &dump)
{
    const std::string reply = Expect("blank " + dump);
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
    text << file.rdbuf();
    return text.str();
}

SilentLine::SilentLine()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
        m_path = ::ptsname(m_master);
}

SilentLine::~SilentLine()
{
    if (m_master >= 0)
        ::close(m_master);
}

} // namespace emu
