// vpcd-card: a virtual PC/SC reader with a MIFARE Classic 1K card, for tests
// and the demo: a pcscd of its own with vsmartcard's vpcd driver, and the
// card that the driver talks to.
//
//   vpcd-card --pcscd <dir> [--card <file.mfd> | --no-card] [--key-form slot|type]
//             [--log <file>] [--stay]
//
// It starts pcscd on a socket <dir>/pcscd.comm (clients find it through
// PCSCLITE_CSOCK_NAME) with a reader "Varnel Virtual Reader", stops it by its
// process id on the way out, and prints "ready <socket>" once pcscd shows the
// reader (and the card, when there is one). pcscd, its driver and the card
// run in a network namespace of their own: the driver's port exists on that
// namespace's loopback only, and several runs never meet. Where that cannot
// be had (no pcscd, no vpcd driver, no right to make a namespace) it prints
// "unavailable <why>" and exits with status 77.
//
// The card is read from the dump (a missing file gets a blank card saved
// there) and written back after every change. --key-form names the LOAD
// KEYS form the reader takes: key slots 00 and 20 (slot) or the key type
// 60/61 (type, the default). --log writes every APDU and answer.
//
// Control commands, one a line on standard input, each answered by one line
// on standard output ("ok ...", or "error <why>"); a card taken away or laid
// is answered once pcscd has seen it:
//   remove                take the card away
//   place <file>          lay the card of a dump file on the reader
//   blank [<file>]        lay a blank card with a fresh UID (saved to <file>)
//   other                 lay a contactless card that is not MIFARE Classic
//   fault lift <n> [before|after]
//                         let <n> writes through and lose the card during the
//                         next one, before or after it took the block
//   key-form slot|type    the LOAD KEYS form the reader takes from now on
//   fault none            no fault
//   pcscd stop|start      stop pcscd (the reader is gone), or start it again on
//                         the same socket ("ok" once it shows the reader)
//   uid?                  "uid <8 hex digits>" or "uid none"
//   apdus?                "apdus <n>": APDUs the card answered
//   ping                  "ok"
//   quit                  end
// The program ends at end of input too, unless --stay is given; SIGTERM and
// SIGINT end it at any time.
#include "tools/childproc/LineInput.h"
#include "tools/childproc/ProgramOptions.h"
#include "tools/vcard/VirtualCard.h"

#include <winscard.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kReaderName[] = "Varnel Virtual Reader";
constexpr char kDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
// vpcd's own port; it is free, as the namespace is ours alone.
constexpr uint16_t kVpcdPort = 35963;
constexpr int kUnavailable = 77;
constexpr std::chrono::seconds kStartTime { 10 };
constexpr std::chrono::seconds kStopTime { 3 };
// pcscd looks at the driver's slot every 400 ms: a card swapped is seen in
// two looks, one for the card gone and one for the new card.
constexpr std::chrono::seconds kSwapTime { 3 };

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

int Unavailable(const std::string &why)
{
    std::printf("unavailable %s\n", why.c_str());
    std::fflush(stdout);
    return kUnavailable;
}

std::string FindPcscd()
{
    for (const char *path : { "/usr/sbin/pcscd", "/sbin/pcscd", "/usr/local/sbin/pcscd" }) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// A network namespace of our own, with its loopback up.
std::string PrivateLoopback()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("cannot make a network namespace: ") + std::strerror(errno);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0)
        ::close(s);
    return up ? std::string() : std::string("cannot bring up the loopback: ") + std::strerror(errno);
}

// pcscd 2 asks polkit whether each client may connect; where no polkit
// daemon runs (a chroot, a container) it turns every client away, root
// included. This pcscd serves a socket that only this run knows, so it is
// started without the check where it has one to turn off (pcscd 1.9 has
// neither the check nor the option).
bool HasPolkitOption(const std::string &pcscd)
{
    std::FILE *help = ::popen((pcscd + " --help 2>&1").c_str(), "r");
    if (!help)
        return false;
    std::string text;
    char buffer[512];
    while (const size_t n = std::fread(buffer, 1, sizeof buffer, help))
        text.append(buffer, n);
    ::pclose(help);
    return text.find("--disable-polkit") != std::string::npos;
}

// Starts pcscd on a socket <dir>/pcscd.comm by socket activation: it takes
// the listening socket as fd 3 and makes no socket of its own in /run.
// Returns why it could not, or nothing.
std::string StartPcscd(const std::string &pcscd, const std::string &dir, pid_t &pid)
{
    const std::string socketPath = dir + "/pcscd.comm", config = dir + "/reader.conf", log = dir + "/pcscd.log";
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        return "the socket path is too long: " + socketPath;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ::unlink(socketPath.c_str());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listening, 64) != 0) {
        if (listening >= 0)
            ::close(listening);
        return "cannot listen on " + socketPath + ": " + std::strerror(errno);
    }
    static const bool disablePolkit = HasPolkitOption(pcscd);
    pid = ::fork();
    if (pid == 0) {
        // The child: pcscd ends with us, whichever way we end.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (listening == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(listening, 3); // the copy is not closed on exec
        char pidText[32];
        std::snprintf(pidText, sizeof pidText, "%d", static_cast<int>(::getpid()));
        ::setenv("LISTEN_FDS", "1", 1);
        ::setenv("LISTEN_PID", pidText, 1);
        if (disablePolkit)
            ::execl(pcscd.c_str(), pcscd.c_str(), "--foreground", "--apdu", "--disable-polkit", "--config",
                config.c_str(), static_cast<char *>(nullptr));
        else
            ::execl(pcscd.c_str(), pcscd.c_str(), "--foreground", "--apdu", "--config", config.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(listening);
    return pid > 0 ? std::string() : std::string("cannot start pcscd");
}

void StopPcscd(pid_t &pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kStopTime;
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        ::usleep(10'000);
    }
    pid = -1;
}

int ConnectCard()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kVpcdPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    // Without these each APDU waits for a delayed ACK (about 40 ms).
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    return s;
}

// Reads one length-prefixed message; false when the connection has gone.
bool ReadMessage(int s, std::vector<uint8_t> &message)
{
    auto readAll = [s](uint8_t *to, size_t n) {
        while (n > 0) {
            // Quick ACKs turn themselves off again: ask for them before each read.
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            const ssize_t got = ::recv(s, to, n, 0);
            if (got <= 0 && !(got < 0 && errno == EINTR))
                return false;
            if (got > 0) {
                to += got;
                n -= static_cast<size_t>(got);
            }
        }
        return true;
    };
    uint8_t length[2];
    if (!readAll(length, 2))
        return false;
    message.resize(static_cast<size_t>(length[0] << 8 | length[1]));
    return message.empty() || readAll(message.data(), message.size());
}

bool SendMessage(int s, const std::vector<uint8_t> &message)
{
    std::vector<uint8_t> out { static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size()) };
    out.insert(out.end(), message.begin(), message.end());
    return ::send(s, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
}

struct ReaderView
{
    bool Known = false; // pcscd shows the reader
    bool Present = false; // with a card on it
    DWORD Events = 0; // how many times a card came or went
};

// The reader as pcscd shows it now.
ReaderView ViewReader()
{
    ReaderView view;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return view;
    const std::string name = std::string(kReaderName) + " 00 00";
    SCARD_READERSTATE state {};
    state.szReader = name.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    if (SCardGetStatusChange(context, 0, &state, 1) == SCARD_S_SUCCESS
        && !(state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE))) {
        view.Known = true;
        view.Present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        view.Events = state.dwEventState >> 16;
    }
    SCardReleaseContext(context);
    return view;
}

int Usage()
{
    std::fprintf(stderr,
        "usage: vpcd-card --pcscd <dir> [--card <file.mfd> | --no-card] [--key-form slot|type] "
        "[--log <file>] [--stay]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    childproc::ProgramOptions options({ "--pcscd", "--card", "--key-form", "--log" }, { "--no-card", "--stay" });
    if (!options.Parse(argc, argv))
        return Usage();
    const std::string dir = options.Value("--pcscd"), card = options.Value("--card");
    const std::string keyForm = options.Value("--key-form", "type");
    const bool noCard = options.Has("--no-card"), stay = options.Has("--stay");
    if (dir.empty() || (noCard && !card.empty()) || (keyForm != "slot" && keyForm != "type"))
        return Usage();

    std::FILE *log = nullptr;
    if (!childproc::OpenLog("vpcd-card", options.Value("--log"), log))
        return 1;
    vcard::VirtualCard model(log, keyForm == "slot" ? vcard::KeyFamily::Slot : vcard::KeyFamily::KeyType);
    std::string error;
    if (!noCard && !card.empty() && !model.PlaceCard(card, error)) {
        std::fprintf(stderr, "vpcd-card: %s\n", error.c_str());
        return 1;
    }
    if (!noCard && card.empty())
        model.PlaceBlankCard({});

    const std::string pcscd = FindPcscd();
    if (pcscd.empty())
        return Unavailable("pcscd is not installed (Debian package pcscd)");
    if (::access(kDriver, R_OK) != 0)
        return Unavailable("the vpcd driver is not installed (Debian package vsmartcard-vpcd)");
    if (const std::string why = PrivateLoopback(); !why.empty())
        return Unavailable(why + " (run as root, or with CAP_SYS_ADMIN)");

    const std::string socketPath = dir + "/pcscd.comm";
    std::ofstream(dir + "/reader.conf") << "FRIENDLYNAME \"" << kReaderName << "\"\n"
                                        << "DEVICENAME /dev/null:" << kVpcdPort << "\n"
                                        << "LIBPATH " << kDriver << "\n"
                                        << "CHANNELID " << kVpcdPort << "\n";
    ::setenv("PCSCLITE_CSOCK_NAME", socketPath.c_str(), 1);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    pid_t daemon = -1;
    if (const std::string why = StartPcscd(pcscd, dir, daemon); !why.empty())
        return Unavailable(why);

    int link = -1;
    bool ready = false, announced = false, controlOpen = true;
    auto startDeadline = Clock::now() + kStartTime;
    std::string swapReply; // the answer to a swap, held until pcscd has seen it
    DWORD swapEvents = 0;
    bool swapVisible = false; // whether pcscd is to see a change at all
    Clock::time_point swapDeadline {};
    childproc::LineInput control(STDIN_FILENO);
    int status = 0;
    while (!g_stop) {
        if (daemon > 0 && ::waitpid(daemon, nullptr, WNOHANG) == daemon) {
            daemon = -1;
            if (!ready && !announced) {
                status = Unavailable("pcscd ended at start (see " + dir + "/pcscd.log)");
                break;
            }
        }
        if (link < 0 && model.HasCard() && daemon > 0)
            link = ConnectCard();
        if (!swapReply.empty()) {
            // A swap is answered once pcscd has seen the card go and the new one come.
            const ReaderView view = ViewReader();
            const bool seen = view.Present == model.HasCard() && (view.Events != swapEvents || !swapVisible);
            if (seen || Clock::now() > swapDeadline) {
                std::printf("%s\n", swapReply.c_str());
                std::fflush(stdout);
                swapReply.clear();
            }
        }
        if (!ready) {
            const ReaderView view = ViewReader();
            if (view.Known && view.Present == model.HasCard()) {
                ready = true;
                std::printf(announced ? "ok\n" : "ready %s\n", socketPath.c_str());
                std::fflush(stdout);
                announced = true;
            } else if (Clock::now() > startDeadline) {
                status = Unavailable("pcscd did not show the reader (see " + dir + "/pcscd.log)");
                break;
            }
        }
        pollfd fds[2] = { { link, POLLIN, 0 }, { announced && controlOpen ? STDIN_FILENO : -1, POLLIN, 0 } };
        // While the card waits to connect or pcscd to show the reader, look again soon.
        const bool waiting = !ready || !swapReply.empty() || (link < 0 && model.HasCard() && daemon > 0);
        if (::poll(fds, 2, waiting ? 20 : 500) < 0 && errno != EINTR)
            break;
        if (link >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::vector<uint8_t> message;
            bool alive = ReadMessage(link, message);
            if (alive) {
                const std::optional<std::vector<uint8_t>> answer = model.Handle(message);
                if (model.Lifted()) {
                    alive = false;
                } else if (answer) {
                    alive = SendMessage(link, *answer);
                }
            }
            if (!alive) {
                ::close(link);
                link = -1;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            if (!control.Read()) {
                controlOpen = false;
                if (!stay)
                    break;
                continue;
            }
            while (const std::optional<std::string> command = control.Next()) {
                std::istringstream words(*command);
                std::string verb, reply = "ok";
                words >> verb;
                if (verb == "remove") {
                    model.RemoveCard();
                } else if (verb == "place") {
                    std::string path;
                    std::getline(words >> std::ws, path);
                    if (path.empty())
                        reply = "error place needs a dump file";
                    else if (!model.PlaceCard(path, error))
                        reply = "error " + error;
                    else
                        reply = "ok " + model.UidText();
                } else if (verb == "blank") {
                    std::string path;
                    std::getline(words >> std::ws, path);
                    model.PlaceBlankCard(path);
                    reply = "ok " + model.UidText();
                } else if (verb == "other") {
                    model.PlaceOtherCard();
                    reply = "ok " + model.UidText();
                } else if (verb == "fault") {
                    std::string mode, when;
                    int count = -1;
                    words >> mode;
                    if (mode == "none") {
                        model.LiftDuringWrite(-1, false);
                    } else {
                        words >> count >> when;
                        if (mode != "lift" || count < 0 || (!when.empty() && when != "before" && when != "after"))
                            reply = "error usage: fault none|lift <n> [before|after]";
                        else
                            model.LiftDuringWrite(count, when == "after");
                    }
                } else if (verb == "pcscd") {
                    std::string what;
                    words >> what;
                    if (what == "stop") {
                        StopPcscd(daemon);
                    } else if (what == "start") {
                        startDeadline = Clock::now() + kStartTime;
                        if (daemon < 0) {
                            if (const std::string why = StartPcscd(pcscd, dir, daemon); !why.empty())
                                reply = "error " + why;
                            ready = false; // "ok" once pcscd shows the reader again
                        }
                    } else {
                        reply = "error usage: pcscd stop|start";
                    }
                } else if (verb == "key-form") {
                    std::string form;
                    words >> form;
                    if (form == "slot" || form == "type")
                        model.SetKeyFamily(form == "slot" ? vcard::KeyFamily::Slot : vcard::KeyFamily::KeyType);
                    else
                        reply = "error usage: key-form slot|type";
                } else if (verb == "uid?") {
                    reply = "uid " + model.UidText();
                } else if (verb == "apdus?") {
                    reply = "apdus " + std::to_string(model.Apdus());
                } else if (verb == "quit") {
                    g_stop = 1;
                } else if (verb != "ping") {
                    reply = "error unknown command " + verb;
                }
                // A card taken away or swapped leaves the field: the
                // connection drops, and a card laid there connects anew.
                const bool swapped = verb == "remove" || verb == "place" || verb == "blank" || verb == "other";
                if (swapped && reply.rfind("ok", 0) == 0 && ready) {
                    const ReaderView before = ViewReader();
                    swapEvents = before.Events;
                    // Taking away what pcscd already saw go changes nothing it shows.
                    swapVisible = before.Present || model.HasCard();
                    swapDeadline = Clock::now() + kSwapTime;
                    if (link >= 0)
                        ::close(link);
                    link = -1;
                    swapReply = reply;
                    continue;
                }
                if (ready || reply != "ok") {
                    std::printf("%s\n", reply.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }
    if (link >= 0)
        ::close(link);
    StopPcscd(daemon);
    ::unlink(socketPath.c_str());
    if (log)
        std::fclose(log);
    return status;
}
