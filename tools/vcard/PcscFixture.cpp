/*
 * Runs vpcd-card as a child process and steers it with one-line commands, each answered by one
 * line. The constructor makes the folder, starts the program and waits for its ready line before
 * it points PCSCLITE_CSOCK_NAME at the new socket. Send() carries the commands, and Expect(), on
 * which Reset() and PlaceBlankCard() rest, adds the check for "ok". Card() and Log() ask the
 * program nothing: they read the files it writes in the folder.
 */
#include "tools/vcard/PcscFixture.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

namespace vcard {

const char *const kHowToRun = "the PC/SC tests need pcscd and the vpcd driver (Debian packages pcscd and "
                              "vsmartcard-vpcd) and the right to make a network namespace (run them as root, "
                              "as CI does)";

namespace {

using Clock = std::chrono::steady_clock;
// pcscd loads its driver and polls the card before the reader shows.
constexpr std::chrono::seconds kStartTime { 15 };
// Longer than the 3 s the program allows pcscd for stopping or for noticing a swapped card, so
// those replies still arrive in time.
constexpr std::chrono::seconds kReplyTime { 5 };
// Its pcscd ends with it, killed or not (parent-death signal).
constexpr std::chrono::seconds kQuitTime { 5 };

} // namespace

PcscFixture &PcscFixture::Shared()
{
    // Keeps the reason of the first Unavailable, so that later calls throw at once instead of
    // starting the program again. Other exceptions are not kept: the next call tries anew.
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

namespace {

// The program and the processes it started (its pcscd).
std::vector<pid_t> ProcessTree(pid_t root)
{
    // The root comes first, then its direct children; grandchildren are not looked for.
    std::vector<pid_t> tree { root };
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return tree;
    while (const dirent *entry = ::readdir(proc)) {
        // Names that are not numbers, such as "self", give 0 and are passed over.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const size_t close = line.rfind(')');
        // Also the way out for a process that ended since readdir: its stat gives an empty line.
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == root)
            tree.push_back(pid);
    }
    ::closedir(proc);
    return tree;
}

} // namespace

void PcscFixture::Freeze()
{
    if (m_program)
        for (const pid_t pid : ProcessTree(m_program->Pid()))
            ::kill(pid, SIGSTOP);
}

void PcscFixture::Thaw()
{
    // Null when Shutdown() comes here after a start that made no process. The tree is read afresh,
    // which works because stopped processes stay listed in /proc.
    if (m_program)
        for (const pid_t pid : ProcessTree(m_program->Pid()))
            ::kill(pid, SIGCONT);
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
    // Answered only once the new pcscd shows the reader, so the caller can connect straight away.
    Expect("pcscd start");
}

PcscFixture::PcscFixture(PcscOptions options)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vpcd-card-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so the path is taken from pattern
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_dir = pattern;
    m_card = m_dir + "/card.mfd";
    m_log = m_dir + "/apdus.log";

    std::vector<std::string> args { childproc::ProgramDir() + "/vpcd-card", "--pcscd", m_dir, "--log", m_log,
        "--key-form", options.KeyForm };
    // The dump does not exist yet in the new folder; the program lays a blank card and saves it
    // there.
    if (options.WithCard)
        args.insert(args.end(), { "--card", m_card });
    else
        args.push_back("--no-card");
    std::string ready;
    try {
        m_program = std::make_unique<childproc::ChildProcess>("the virtual PC/SC reader", std::move(args), kQuitTime);
        const auto deadline = Clock::now() + kStartTime;
        // The deadline is checked between reads, so a read begun just before 15 s can still run
        // its own 5 s.
        while (ready.empty() && Clock::now() < deadline)
            ready = m_program->ReadLine(kReplyTime).value_or(std::string());
    } catch (...) {
        // The destructor does not run when a constructor throws, so each failing path cleans up
        // itself.
        Shutdown();
        throw;
    }
    const std::string socket = m_dir + "/pcscd.comm";
    if (ready.rfind("unavailable ", 0) == 0) {
        Shutdown();
        throw Unavailable(ready.substr(12));
    }
    // An empty line after a timeout ends here too. The environment is changed only past this
    // check.
    if (ready != "ready " + socket) {
        Shutdown();
        throw std::runtime_error("the virtual PC/SC reader did not start: " + ready);
    }
    ::setenv("PCSCLITE_CSOCK_NAME", socket.c_str(), 1);
    // Only these options match what Reset() sets up; with "slot", the first Reset() must send its
    // commands.
    m_fresh = options.WithCard && options.KeyForm == "type";
}

PcscFixture::~PcscFixture()
{
    Shutdown();
}

void PcscFixture::Shutdown()
{
    Thaw(); // a frozen program would not hear it should end
    // The program must be gone before its folder is removed, as it keeps its socket, log and dump
    // there.
    m_program.reset();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        m_dir.clear();
    }
}

// On a frozen reader this waits out kReplyTime and throws; call Thaw() first.
std::string PcscFixture::Send(const std::string &command)
{
    m_program->WriteLine(command);
    std::optional<std::string> reply = m_program->ReadLine(kReplyTime);
    if (!reply || reply->empty())
        throw std::runtime_error(command + ": no answer in time");
    return *reply;
}

// Queries such as "uid?" answer without "ok" and would throw here; use Send() for them.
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
    // Port 3 gives "COM4=pcsc:Varnel". Each call rewrites the file, so only the last port stays
    // mapped.
    std::ofstream(path) << "COM" << (port + 1) << "=pcsc:Varnel\n";
    ::setenv("ICCRF_CONF", path.c_str(), 1);
    return path;
}

std::string PcscFixture::PlaceBlankCard(const std::string &dump)
{
    const std::string reply = Expect("blank " + dump);
    // Drops "ok " from a reply such as "ok 1A2B3C4D".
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
