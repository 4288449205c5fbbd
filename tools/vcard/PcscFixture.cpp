#include "tools/vcard/PcscFixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vcard {

const char *const kHowToRun = "the PC/SC tests need pcscd and the vpcd driver (Debian packages pcscd and "
                              "vsmartcard-vpcd) and the right to make a network namespace (run them as root, "
                              "as CI does)";

namespace {

using Clock = std::chrono::steady_clock;
// pcscd loads its driver and polls the card before the reader shows.
constexpr std::chrono::seconds kStartTime { 15 };
constexpr std::chrono::seconds kReplyTime { 5 };
constexpr std::chrono::seconds kQuitTime { 5 };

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

PcscFixture &PcscFixture::Shared()
{
    static std::string unavailable;
    static std::unique_ptr<PcscFixture> shared;
    if (!unavailable.empty())
        throw Unavailable(unavailable);
    if (!shared) {
        try {
            shared = std::make_unique<PcscFixture>();
        } catch (const Unavailable &why) {
            unavailable = why.what();
            throw;
        }
    }
    return *shared;
}

void PcscFixture::Reset()
{
    if (m_fresh) {
        m_fresh = false; // just started: a blank card on a new pcscd already
        return;
    }
    Expect("fault none");
    Expect("key-form type");
    Expect("blank " + m_card);
    // A fresh pcscd: vpcd can lose track of its card for good when a reset
    // reaches it before it noticed a card had gone, as a test may leave it.
    Expect("pcscd stop");
    Expect("pcscd start");
}

PcscFixture::PcscFixture(PcscOptions options)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vpcd-card-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_dir = pattern;
    m_card = m_dir + "/card.mfd";
    m_log = m_dir + "/apdus.log";

    const std::string program = ProgramDir() + "/vpcd-card";
    std::vector<std::string> args { program, "--pcscd", m_dir, "--log", m_log, "--key-form", options.KeyForm };
    if (options.WithCard)
        args.insert(args.end(), { "--card", m_card });
    else
        args.push_back("--no-card");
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
    m_toProgram = in[1];
    m_fromProgram = out[0];
    if (rc != 0) {
        m_pid = -1;
        Shutdown();
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    std::string ready;
    try {
        const auto deadline = Clock::now() + kStartTime;
        while (ready.empty() && Clock::now() < deadline)
            ready = ReadLine();
    } catch (...) {
        Shutdown();
        throw;
    }
    const std::string socket = m_dir + "/pcscd.comm";
    if (ready.rfind("unavailable ", 0) == 0) {
        Shutdown();
        throw Unavailable(ready.substr(12));
    }
    if (ready != "ready " + socket) {
        Shutdown();
        throw std::runtime_error("the virtual PC/SC reader did not start: " + ready);
    }
    ::setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 1);
    m_fresh = options.WithCard && options.KeyForm == "type";
}

PcscFixture::~PcscFixture()
{
    Shutdown();
}

void PcscFixture::Shutdown()
{
    if (m_toProgram >= 0) {
        static const char quit[] = "quit\n";
        [[maybe_unused]] const ssize_t n = ::write(m_toProgram, quit, sizeof quit - 1);
        ::close(m_toProgram);
        m_toProgram = -1;
    }
    if (m_pid > 0) {
        const auto deadline = Clock::now() + kQuitTime;
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(m_pid, SIGKILL); // its pcscd ends with it (parent-death signal)
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            ::usleep(10'000);
        }
        m_pid = -1;
    }
    if (m_fromProgram >= 0)
        ::close(m_fromProgram);
    m_fromProgram = -1;
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        m_dir.clear();
    }
}

std::string PcscFixture::ReadLine()
{
    const auto deadline = Clock::now() + kReplyTime;
    for (;;) {
        if (const size_t end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd pfd { m_fromProgram, POLLIN, 0 };
        const int wait = RemainingMs(deadline);
        if (wait == 0 || ::poll(&pfd, 1, wait) <= 0)
            return {};
        char buffer[256];
        const ssize_t n = ::read(m_fromProgram, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error("the virtual PC/SC reader has ended");
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

std::string PcscFixture::Send(const std::string &command)
{
    const std::string line = command + "\n";
    if (::write(m_toProgram, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("cannot send to the virtual PC/SC reader");
    std::string reply = ReadLine();
    if (reply.empty())
        throw std::runtime_error(command + ": no answer in time");
    return reply;
}

std::string PcscFixture::Expect(const std::string &command)
{
    std::string reply = Send(command);
    if (reply.rfind("ok", 0) != 0)
        throw std::runtime_error(command + ": " + reply);
    return reply;
}

std::string PcscFixture::MapPort(int32_t port)
{
    const std::string path = m_dir + "/iccrf.conf";
    std::ofstream(path) << "COM" << (port + 1) << "=pcsc:Varnel\n";
    ::setenv("ICCRF_CONF", path.c_str(), 1);
    return path;
}

std::string PcscFixture::PlaceBlankCard(const std::string &dump)
{
    const std::string reply = Expect("blank " + dump);
    return reply.size() > 3 ? reply.substr(3) : std::string();
}

std::optional<cardsim::MifareClassic1K> PcscFixture::Card(const std::string &dump) const
{
    std::string error;
    return cardsim::MifareClassic1K::Load(dump.empty() ? m_card : dump, error);
}

std::string PcscFixture::Log() const
{
    std::ifstream file(m_log);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace vcard
