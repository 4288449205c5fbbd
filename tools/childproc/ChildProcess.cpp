/*
 * Runs a program with pipes as its standard input and output, and exchanges lines with it under
 * time limits. The constructor makes the pipes and starts the program, and ReadLine collects bytes
 * in m_pending until a whole line is there. Stop, which the destructor calls, ends the program,
 * collects its exit and closes the pipes. It sets whatever it has released to -1, so a further
 * call finds nothing to do.
 */
#include "tools/childproc/ChildProcess.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace childproc {
namespace {

using Clock = std::chrono::steady_clock;
// How often Stop looks whether the program has ended.
constexpr std::chrono::milliseconds kExitPoll { 10 };

int RemainingMs(Clock::time_point deadline)
{
    // Rounded up, so that 0.3 ms left still counts as 1 and a result of 0 means the deadline has
    // passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

std::string ProgramDir()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the running program");
    // readlink writes no terminating zero, so the length has to come from n.
    std::string path(exe, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

ChildProcess::ChildProcess(std::string name, std::vector<std::string> args, std::chrono::milliseconds quitTime)
    : m_name(std::move(name))
    , m_quitTime(quitTime)
{
    // The pointers lead into the strings of args, which must stay unchanged until the program is
    // started.
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    // O_CLOEXEC keeps the pipes' own descriptors out of the started program; the copies made by
    // dup2 below lack the flag and stay open there. Otherwise the program would hold the writing
    // end of its own input and never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    // The destructor does not run when a constructor throws, so the first pipe is closed by hand.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("cannot create a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // posix_spawn returns the error number itself, which is why strerror is given rc and not
    // errno.
    const int rc = ::posix_spawn(&m_pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_toProgram = in[1];
    m_fromProgram = out[0];
    if (rc != 0) {
        m_pid = -1;
        Stop();
        throw std::runtime_error("cannot start " + args.front() + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess()
{
    Stop();
}

void ChildProcess::Stop()
{
    if (m_toProgram >= 0) {
        // Quit, or end of input: either makes the program end.
        static const char quit[] = "quit\n";
        [[maybe_unused]] const ssize_t n = ::write(m_toProgram, quit, sizeof quit - 1);
        ::close(m_toProgram);
        m_toProgram = -1;
    }
    if (m_pid > 0) {
        // Its output is read and dropped meanwhile, so that a program still
        // writing does not block on a full pipe instead of ending. The end of
        // that output is no sign the program has ended: a program it started
        // may hold the pipe open.
        const auto deadline = Clock::now() + m_quitTime;
        bool outputOpen = true;
        char buffer[256];
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            // With 2000 ms left a turn waits 10 ms, with 3 ms left it waits 3. At 0 the program is
            // killed, and the waitpid after that collects it so that no zombie stays.
            const int wait = std::min(RemainingMs(deadline), static_cast<int>(kExitPoll.count()));
            if (wait == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            pollfd pfd { m_fromProgram, POLLIN, 0 };
            // Once the output has ended poll would return at once every time, so the loop sleeps
            // instead of spinning.
            if (outputOpen && ::poll(&pfd, 1, wait) > 0)
                outputOpen = ::read(m_fromProgram, buffer, sizeof buffer) > 0;
            else if (!outputOpen)
                ::usleep(static_cast<useconds_t>(wait) * 1000);
        }
        m_pid = -1;
    }
    if (m_fromProgram >= 0)
        ::close(m_fromProgram);
    m_fromProgram = -1;
}

void ChildProcess::WriteLine(const std::string &line)
{
    const std::string text = line + "\n";
    if (::write(m_toProgram, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot send to " + m_name);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // One read may bring several lines: from "ok\n3\nbe" two calls return ok and 3 without
        // waiting, and be stays until its line is complete.
        if (const size_t end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        pollfd pfd { m_fromProgram, POLLIN, 0 };
        const int wait = RemainingMs(deadline);
        // On a timeout the part of a line already read stays in m_pending, and the next call goes
        // on from it.
        if (wait == 0 || ::poll(&pfd, 1, wait) <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::read(m_fromProgram, buffer, sizeof buffer);
        if (n <= 0)
            throw std::runtime_error(m_name + " has ended");
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

} // namespace childproc
