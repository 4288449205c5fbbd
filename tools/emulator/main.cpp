// pn532-emu: a PN532 reader on a pseudo-terminal, holding a virtual
// MIFARE Classic 1K card.
//
//   pn532-emu --link <path> [--card <file.mfd> | --no-card] [--baud <rate>]
//             [--log <file>] [--stay] [--owner <user>] [--group <group>]
//             [--mode <octal>]
//
// It creates a pty, points the symlink <path> at its terminal side and
// prints "ready <path>" once a host can open it. The terminal is the
// emulator's user's, as the kernel makes ptys (run as root: root's, often
// 0600 or 0620); --owner, --group and --mode give it to the user or group
// (a name or a number) that is to open it, as for a reader's device. The card is read from the
// dump (a missing file gets a blank card saved there) and written back after
// every change. --baud paces the answers at that line rate, card RF times
// included (the pace follows the chip when the host moves it to another
// rate); --log writes every frame seen and sent (default: stderr).
//
// The line runs at the speed the host sets on its end of the pty, read at
// every read and write: like a PN532 after power-up the emulator listens at
// 115200 baud only, and bytes at any other speed are garbage to it, until
// SetSerialBaudRate moves it to another rate (after the host acknowledged
// the answer at the old rate, as the chip's manual has it).
//
// Control commands, one a line on standard input, each answered by one line
// on standard output ("ok ...", or "error <why>"):
//   remove                take the card away
//   place <file>          lay the card of a dump file on the reader
//   blank [<file>]        lay a blank card with a fresh UID (saved to <file>)
//   other                 lay a contactless card that is not MIFARE Classic
//   save [<file>]         write the card to its dump, or to <file> from now on
//   fault none|silent|garble [n]|nack|cut|close|slow <ms>|lift <n> [before|after]|unreadable|stay
//                         misbehave: answer nothing; damage the data checksum of
//                         the next n answers (all when n is absent); NACK every
//                         command; cut every answer in half; close the line at
//                         the next command (a new pty takes the link); answer
//                         <ms> late; let <n> writes through and lift the card
//                         during the next one, before or after it took the block;
//                         a card whose every block read fails; acknowledge a
//                         rate switch and stay at the old rate
//   pace <baud>|0         pace the line at that rate, or not at all
//   baud <rate>           the chip is at that rate, as an earlier host left it
//   baud?                 "baud <rate>": the rate the chip listens at
//   beeps?                "beeps <n>": buzzer pulses seen
//   uid?                  "uid <8 hex digits>" or "uid none"
//   bytes?                "bytes rx <n> tx <n>": bytes on the line so far
//   ping                  "ok"
//   quit                  end
// The emulator ends at end of input too, unless --stay is given; SIGTERM and
// SIGINT end it at any time. The symlink is removed on the way out.
#include "devices/iccrf/SerialPort.h"
#include "tools/childproc/LineInput.h"
#include "tools/childproc/ProgramOptions.h"
#include "tools/emulator/Emulator.h"
#include "tools/emulator/LineSpeed.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

struct Line
{
    int Master = -1;
    int Slave = -1; // held open so the line stays up while no host has it open
};

// Who may open the terminal: the kernel's choice where nothing is given.
struct TerminalAccess
{
    uid_t Owner = static_cast<uid_t>(-1);
    gid_t Group = static_cast<gid_t>(-1);
    std::optional<mode_t> Mode;
};

// A user or group id from a name or a decimal number; nothing when there is
// no such user or group.
std::optional<unsigned> IdOf(const std::string &text, bool isGroup)
{
    if (text.empty())
        return std::nullopt;
    if (text.find_first_not_of("0123456789") == std::string::npos) {
        errno = 0;
        const unsigned long id = std::strtoul(text.c_str(), nullptr, 10);
        if (errno != 0 || id >= static_cast<unsigned long>(static_cast<unsigned>(-1)))
            return std::nullopt;
        return static_cast<unsigned>(id);
    }
    if (isGroup) {
        const group *entry = ::getgrnam(text.c_str());
        return entry ? std::optional<unsigned>(entry->gr_gid) : std::nullopt;
    }
    const passwd *entry = ::getpwnam(text.c_str());
    return entry ? std::optional<unsigned>(entry->pw_uid) : std::nullopt;
}

// The access of --owner, --group and --mode; false, with the reason in error,
// for a user or group that does not exist or a mode that is no octal mode.
bool ParseAccess(const childproc::ProgramOptions &options, TerminalAccess &access, std::string &error)
{
    if (options.Has("--owner")) {
        const auto id = IdOf(options.Value("--owner"), false);
        if (!id) {
            error = "no user " + options.Value("--owner");
            return false;
        }
        access.Owner = *id;
    }
    if (options.Has("--group")) {
        const auto id = IdOf(options.Value("--group"), true);
        if (!id) {
            error = "no group " + options.Value("--group");
            return false;
        }
        access.Group = *id;
    }
    if (options.Has("--mode")) {
        const std::string text = options.Value("--mode");
        if (text.empty() || text.size() > 4 || text.find_first_not_of("01234567") != std::string::npos) {
            error = "the mode is 3 or 4 octal digits (0660), not " + text;
            return false;
        }
        access.Mode = static_cast<mode_t>(std::strtoul(text.c_str(), nullptr, 8));
    }
    return true;
}

bool OpenLine(Line &line, const std::string &link, const TerminalAccess &access, std::string &error)
{
    line.Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line.Master < 0 || ::grantpt(line.Master) != 0 || ::unlockpt(line.Master) != 0) {
        error = std::string("cannot create a pty: ") + std::strerror(errno);
        return false;
    }
    const char *name = ::ptsname(line.Master);
    line.Slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (line.Slave < 0) {
        error = std::string("cannot open the pty: ") + std::strerror(errno);
        return false;
    }
    if ((access.Owner != static_cast<uid_t>(-1) || access.Group != static_cast<gid_t>(-1))
        && ::fchown(line.Slave, access.Owner, access.Group) != 0) {
        error = std::string("cannot give the pty to its owner or group: ") + std::strerror(errno);
        return false;
    }
    if (access.Mode && ::fchmod(line.Slave, *access.Mode) != 0) {
        error = std::string("cannot set the pty's mode: ") + std::strerror(errno);
        return false;
    }
    // Raw from the start: no echo and no byte translation before a host sets
    // its own mode.
    termios tio {};
    ::tcgetattr(line.Slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(line.Slave, TCSANOW, &tio);
    ::fcntl(line.Master, F_SETFL, ::fcntl(line.Master, F_GETFL) | O_NONBLOCK);

    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = link + " exists and is not a symlink";
            return false;
        }
        ::unlink(link.c_str());
    }
    if (::symlink(name, link.c_str()) != 0) {
        error = "cannot create " + link + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CloseLine(Line &line)
{
    if (line.Slave >= 0)
        ::close(line.Slave);
    if (line.Master >= 0)
        ::close(line.Master);
    line = {};
}

void WriteAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd { fd, POLLOUT, 0 };
            if (::poll(&pfd, 1, 100) <= 0)
                return; // nobody drains the line: the rest is lost, as on a wire
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

// The speed the host set on its end of the line; 0 for one no PN532 runs at.
int32_t LineBaud(int slave)
{
    termios tio {};
    if (::tcgetattr(slave, &tio) != 0)
        return 0;
    switch (::cfgetospeed(&tio)) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        // A rate set as a number (BOTHER): the reader library's rates only.
        if (const int32_t baud = LineSpeedNumber(slave); iccrf::SerialPort::SupportedBaud(baud))
            return baud;
        return 0;
    }
}

int Usage()
{
    std::fprintf(stderr,
        "usage: pn532-emu --link <path> [--card <file.mfd> | --no-card] [--baud <rate>] "
        "[--log <file>] [--stay] [--owner <user>] [--group <group>] [--mode <octal>]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    childproc::ProgramOptions options(
        { "--link", "--card", "--log", "--baud", "--owner", "--group", "--mode" }, { "--no-card", "--stay" });
    if (!options.Parse(argc, argv))
        return Usage();
    const std::string link = options.Value("--link"), card = options.Value("--card");
    const bool noCard = options.Has("--no-card"), stay = options.Has("--stay");
    const auto baud = static_cast<int32_t>(std::strtol(options.Value("--baud", "0").c_str(), nullptr, 10));
    if (link.empty() || baud < 0 || (noCard && !card.empty()))
        return Usage();
    TerminalAccess access;
    std::string error;
    if (!ParseAccess(options, access, error)) {
        std::fprintf(stderr, "pn532-emu: %s\n", error.c_str());
        return 2;
    }

    std::FILE *log = stderr;
    if (!childproc::OpenLog("pn532-emu", options.Value("--log"), log))
        return 1;
    emu::Pn532Emulator emulator(log);
    emulator.SetPacing(baud);
    if (!emulator.PlaceFirstCard(options, error)) {
        std::fprintf(stderr, "pn532-emu: %s\n", error.c_str());
        return 1;
    }

    // The kernel may wake a timed wait up to the timer slack late (50 us by
    // default), on every answer: too coarse for a line paced to the byte.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    Line line;
    if (!OpenLine(line, link, access, error)) {
        std::fprintf(stderr, "pn532-emu: %s\n", error.c_str());
        CloseLine(line);
        return 1;
    }
    std::printf("ready %s\n", link.c_str());
    std::fflush(stdout);

    childproc::LineInput control(STDIN_FILENO);
    bool controlOpen = true;
    while (!g_stop && !emulator.QuitRequested()) {
        // Answers leave at their due time to the microsecond: the paced line
        // is what the benchmarks measure against.
        timespec wait {};
        timespec *timeout = nullptr;
        if (const auto due = emulator.NextDue()) {
            const auto left = std::max(std::chrono::nanoseconds(0), *due - emu::Clock::now());
            wait.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
            timeout = &wait;
        }
        pollfd fds[2] = { { line.Master, POLLIN, 0 }, { controlOpen ? STDIN_FILENO : -1, POLLIN, 0 } };
        if (::ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[512];
            const ssize_t n = ::read(line.Master, buffer, sizeof buffer);
            if (n > 0)
                emulator.Receive({ buffer, static_cast<size_t>(n) }, emu::Clock::now(), LineBaud(line.Slave));
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) && !control.Serve([&](const std::string &command) {
                return emulator.Control(command, emu::Clock::now());
            })) {
            controlOpen = false;
            if (!stay)
                break;
        }
        for (const emu::Outgoing &out : emulator.TakeDue(emu::Clock::now(), LineBaud(line.Slave))) {
            if (!out.CloseLine) {
                WriteAll(line.Master, out.Bytes);
                continue;
            }
            CloseLine(line);
            emulator.LineReopened();
            if (!OpenLine(line, link, access, error)) {
                std::fprintf(stderr, "pn532-emu: %s\n", error.c_str());
                g_stop = 1;
            }
        }
    }
    CloseLine(line);
    ::unlink(link.c_str());
    if (log != stderr)
        std::fclose(log);
    return 0;
}
