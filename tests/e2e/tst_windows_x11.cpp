// The program on a virtual X server, driven as an operator drives it, with
// xdotool: once with the openbox window manager and once without any (a
// kiosk). Message boxes open centred over their owner (the start-up box too,
// before the main window is on screen), the window that is shown becomes
// the active one, the first drag on the title bar moves the window with the
// mouse, the window manager offers no resize or maximise, and Alt+F4 closes
// the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The environment of this process with some variables replaced.
std::vector<std::string> environmentWith(const std::map<std::string, std::string> &overrides)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!overrides.count(name))
            env.push_back(entry);
    }
    for (const auto &[name, value] : overrides)
        env.push_back(name + "=" + value);
    return env;
}

// Starts a program found on PATH; its output goes to outFd (or nowhere), its
// errors to errFd (or nowhere), and keepFd stays open in it. The process id,
// or -1.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &env, int outFd = -1, int keepFd = -1,
    int errFd = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    if (keepFd >= 0)
        fcntl(keepFd, F_SETFD, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads from fd until the text ends with a newline or the time is up.
std::string readLine(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (text.empty() || text.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void stop(pid_t &pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Whether the process ended within the time; its exit status in status.
bool waitForExit(pid_t &pid, std::chrono::milliseconds timeout, int &status)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

std::ostream &operator<<(std::ostream &out, const Rect &r)
{
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

class WindowTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnel-windows-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;

        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // A screen of this size centres the main window at 416,369. The
        // server resets when its last client leaves, and refuses clients
        // while it does: the probes below come and go, so it must not.
        m_xvfb = spawn({ "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                           "tcp", "-noreset" },
            environmentWith({}), -1, fds[1]);
        close(fds[1]);
        const std::string display = readLine(fds[0], 10s);
        close(fds[0]);
        if (m_xvfb < 0 || display.empty() || !xdotoolWorks(":" + display.substr(0, display.size() - 1)))
            GTEST_SKIP() << "no X server to test on: install xvfb, xdotool, x11-utils and openbox "
                            "(bash scripts/install-deps.sh)";
        m_display = ":" + display.substr(0, display.size() - 1);

        if (GetParam()) {
            const std::string log = (m_dir / "openbox.log").string();
            const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            m_openbox
                = spawn({ "openbox", "--sm-disable" }, environmentWith({ { "DISPLAY", m_display } }), logFd, -1, logFd);
            if (logFd >= 0)
                close(logFd);
            if (m_openbox < 0)
                GTEST_SKIP() << "openbox is missing: bash scripts/install-deps.sh";
            // Until it has taken the display or has ended.
            int status = 0;
            bool ended = false;
            ASSERT_TRUE(waitUntil(
                [&] {
                    ended = ended || waitpid(m_openbox, &status, WNOHANG) == m_openbox;
                    return ended
                        || run({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).find("window id") != std::string::npos;
                },
                60s))
                << "openbox did not take the display within 60 s";
            if (ended)
                m_openbox = -1;
            std::ifstream in(log);
            const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(ended) << "openbox ended (status " << status << "): " << said;
        }

        // A program directory with the installation key and no key file, so
        // the start-up box comes first; the reader's port leads nowhere, so
        // opening it fails with a box too.
        std::ofstream(m_dir / "deskey.hex") << "0123456789ABCDEF\n";
        std::ofstream(m_dir / "iccrf.conf") << "COM1=" << (m_dir / "no-such-tty").string() << "\n";
        fs::create_directory(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all);
    }

    void TearDown() override
    {
        stop(m_program);
        stop(m_openbox);
        stop(m_xvfb);
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }

    bool xdotoolWorks(const std::string &display)
    {
        m_display = display;
        return !run({ "xdotool", "getmouselocation" }).empty();
    }

    // Runs a tool on the display and gives its output.
    std::string run(const std::vector<std::string> &args)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        pid_t pid = spawn(args, environmentWith({ { "DISPLAY", m_display } }), fds[1]);
        close(fds[1]);
        std::string out;
        char buffer[256];
        ssize_t n;
        while (pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
    }

    void xdotool(const std::vector<std::string> &args)
    {
        std::vector<std::string> all { "xdotool" };
        all.insert(all.end(), args.begin(), args.end());
        run(all);
    }

    // The visible window whose whole title is title.
    std::optional<std::string> findWindow(const std::string &title)
    {
        std::istringstream ids(run({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }));
        std::string id;
        if (ids >> id)
            return id;
        return std::nullopt;
    }

    std::string waitForWindow(const std::string &title)
    {
        std::optional<std::string> id;
        waitUntil([&] { return (id = findWindow(title)).has_value(); });
        return id.value_or(std::string());
    }

    Rect geometry(const std::string &window)
    {
        Rect r;
        std::istringstream lines(run({ "xdotool", "getwindowgeometry", "--shell", window }));
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq);
            const int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X")
                r.x = value;
            else if (key == "Y")
                r.y = value;
            else if (key == "WIDTH")
                r.width = value;
            else if (key == "HEIGHT")
                r.height = value;
        }
        return r;
    }

    std::string focusedWindow()
    {
        std::string out = run({ "xdotool", "getwindowfocus" });
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    // The decorations a window asks the window manager for: the third value
    // of _MOTIF_WM_HINTS (0x01 all, 0x08 a title, 0x20 minimise, 0x40
    // maximise), or 0x01 where it asks for none in particular.
    unsigned long motifDecorations(const std::string &window)
    {
        const std::string hints = run({ "xprop", "-id", window, "_MOTIF_WM_HINTS" });
        const auto eq = hints.find('=');
        if (eq == std::string::npos)
            return 0x01;
        std::istringstream values(hints.substr(eq + 1));
        unsigned long field[3] {};
        char comma = 0;
        values >> std::hex >> field[0] >> comma >> field[1] >> comma >> field[2];
        return (field[0] & 0x2) ? field[2] : 0x01;
    }

    // The error box that is up, centred over the given point (within what a
    // window manager's title bar adds), active, and closed with Enter.
    void answerErrorBoxCentredOn(int x, int y, const char *when)
    {
        SCOPED_TRACE(when);
        const std::string box = waitForWindow("错误");
        ASSERT_FALSE(box.empty()) << "no message box";
        const Rect r = geometry(box);
        EXPECT_NEAR(r.centreX(), x, 4) << r;
        EXPECT_NEAR(r.centreY(), y, 24) << r;
        EXPECT_TRUE(waitUntil([&] { return focusedWindow() == box; }, 3s)) << "the box is not active";
        // A box offers its close button, never minimise or maximise.
        if (GetParam()) {
            const unsigned long decorations = motifDecorations(box);
            EXPECT_EQ(decorations & 0x61, 0u) << std::hex << decorations;
            EXPECT_NE(decorations & 0x08, 0u) << std::hex << decorations; // a title
        }
        xdotool({ "key", "Return" });
        EXPECT_TRUE(waitUntil([&] { return !findWindow("错误"); }, 5s)) << "Enter did not close the box";
    }

    // Moves the pointer to x, y and waits until the window's corner is at
    // windowX, windowY.
    bool pointerMovesWindowTo(const std::string &window, int x, int y, int windowX, int windowY)
    {
        xdotool({ "mousemove", "--sync", std::to_string(x), std::to_string(y) });
        return waitUntil(
            [&] {
                const Rect r = geometry(window);
                return r.x == windowX && r.y == windowY;
            },
            500ms);
    }

    fs::path m_dir;
    std::string m_display;
    pid_t m_xvfb = -1;
    pid_t m_openbox = -1;
    pid_t m_program = -1;
};

TEST_P(WindowTest, BoxesCentreOnTheirOwnerTheWindowIsActiveMovesWithTheMouseAndClosesWithAltF4)
{
    const std::string fieldsFile = (m_dir / "fields.out").string();
    const int fieldsFd = open(fieldsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    m_program = spawn({ WINDOW_HARNESS, m_dir.string() },
        environmentWith({ { "DISPLAY", m_display }, { "QT_QPA_PLATFORM", "xcb" },
            { "ICCRF_CONF", (m_dir / "iccrf.conf").string() }, { "XDG_RUNTIME_DIR", (m_dir / "runtime").string() } }),
        fieldsFd);
    if (fieldsFd >= 0)
        close(fieldsFd);
    ASSERT_GT(m_program, 0);

    // The key file is missing: its box comes before the main window, centred
    // where the main window is about to be, the middle of the screen.
    answerErrorBoxCentredOn(640, 512, "start-up box");

    const std::string main = waitForWindow("Varnel");
    ASSERT_FALSE(main.empty()) << "no main window";
    const Rect start = geometry(main);
    EXPECT_EQ(start.width, 446);
    EXPECT_EQ(start.height, 285);
    EXPECT_NEAR(start.x, 416, 2);
    EXPECT_NEAR(start.y, 369, 2);
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == main; }, 3s)) << "the main window is not active";
    // Fixed size: a window manager offers neither resizing nor maximising.
    const std::string hints = run({ "xprop", "-id", main, "WM_NORMAL_HINTS", "_NET_WM_ALLOWED_ACTIONS" });
    EXPECT_NE(hints.find("program specified minimum size: 446 by 285"), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: 446 by 285"), std::string::npos) << hints;
    if (GetParam()) {
        EXPECT_NE(hints.find("_NET_WM_ACTION_MOVE"), std::string::npos) << hints;
        EXPECT_EQ(hints.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << hints;
        EXPECT_EQ(hints.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << hints;
    }

    // "打开通讯口" on a port that leads nowhere: the failure box centres on
    // the main window.
    xdotool(
        { "mousemove", std::to_string(start.x + 10 + 121 + 52), std::to_string(start.y + 50 + 8 + 12), "click", "1" });
    answerErrorBoxCentredOn(start.centreX(), start.centreY(), "port box");

    // The first drag on the title bar: the window follows the mouse from the
    // first move on (10, 5 a step), not thrown across the screen. The move
    // starts at the first motion with the button down; each later step waits
    // until the window has followed it. With a window manager, the motions
    // that reach the program before the manager has taken the pointer move
    // nothing, so the second step is nudged by a pixel until the window
    // follows.
    const int grabX = start.x + 200, grabY = start.y + 40;
    xdotool({ "mousemove", "--sync", std::to_string(grabX), std::to_string(grabY) });
    xdotool({ "mousedown", "1" });
    xdotool({ "mousemove", "--sync", std::to_string(grabX + 10), std::to_string(grabY + 5) });
    bool following = false;
    const auto nudgeEnd = std::chrono::steady_clock::now() + 20s;
    for (int nudge = 0; !following && std::chrono::steady_clock::now() < nudgeEnd; ++nudge)
        following
            = pointerMovesWindowTo(main, grabX + 20, grabY + 10 + nudge % 2, start.x + 10, start.y + 5 + nudge % 2);
    EXPECT_TRUE(following) << "the window did not follow the second step";
    for (int step = 3; following && step <= 6; ++step)
        EXPECT_TRUE(pointerMovesWindowTo(
            main, grabX + 10 * step, grabY + 5 * step, start.x + 10 * (step - 1), start.y + 5 * (step - 1)))
            << "step " << step << ": " << geometry(main);
    xdotool({ "mouseup", "1" });
    const Rect moved = geometry(main);

    EXPECT_EQ(moved.x - start.x, 50) << moved;
    EXPECT_EQ(moved.y - start.y, 25) << moved;

    // Moved, the window still owns its boxes in its middle. A window manager
    // keeps the pointer until it has seen the release: a click it took is
    // given again until the box is up.
    xdotool({ "mousemove", "--sync", std::to_string(moved.x + 10 + 121 + 52), std::to_string(moved.y + 50 + 8 + 12) });
    EXPECT_TRUE(waitUntil(
        [&] {
            xdotool({ "click", "1" });
            return waitUntil([&] { return findWindow("错误").has_value(); }, 2s);
        },
        20s))
        << "the button did not take a click after the move";
    answerErrorBoxCentredOn(moved.centreX(), moved.centreY(), "port box after the move");

    // The journal's window (Ctrl+J) closed with Esc gives the keyboard back
    // to the main window.
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == main; }, 3s)) << "the main window is not active";
    xdotool({ "key", "ctrl+j" });
    const std::string journal = waitForWindow("发卡记录");
    ASSERT_FALSE(journal.empty()) << "no journal window";
    if (GetParam()) {
        EXPECT_EQ(motifDecorations(journal) & 0x21, 0u) << "the journal window offers minimise";
    }
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == journal; }, 3s)) << "the journal window is not active";
    xdotool({ "key", "Escape" });
    EXPECT_TRUE(waitUntil([&] { return !findWindow("发卡记录"); }, 5s)) << "Esc did not close the journal window";
    EXPECT_TRUE(waitUntil([&] { return focusedWindow() == main; }, 3s))
        << "the main window did not get the keyboard back";

    // Into 卡号 with a click, Tab to 个人身份码, which it leaves selected:
    // keys held with Alt change no field (Alt+Space is the window manager's
    // own where there is one), and digits still go in. The fields are read
    // as the program ends.
    xdotool({ "mousemove", "--sync", std::to_string(moved.x + 10 + 90 + 80), std::to_string(moved.y + 50 + 121 + 10),
        "click", "1" });
    xdotool({ "key", "Tab" });
    if (!GetParam())
        xdotool({ "key", "alt+space" });
    xdotool({ "key", "alt+g", "alt+9", "ctrl+9", "1", "2" });
    xdotool({ "key", "Tab", "alt+g", "alt+5" });

    // Alt+F4 with the mouse away from the window closes the program.
    xdotool({ "mousemove", "5", "5" });
    xdotool({ "key", "alt+F4" });
    int status = -1;
    ASSERT_TRUE(waitForExit(m_program, 10s, status)) << "Alt+F4 did not close the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(fieldsFile);
    const std::string fields((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fields, "Edit2=01\nEdit3=00 00\nEdit4=FF FF FF\nEdit5=12 FF FF FF\nEdit6=FF\nEdit7=AA\n");
}

INSTANTIATE_TEST_SUITE_P(X11, WindowTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Openbox" : "NoWindowManager"; });

} // namespace
