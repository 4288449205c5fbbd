// The emulator's own behaviour beyond what the reader library uses: its
// control commands and the endless select that libnfc's polling relies on.
#include "devices/iccrf/Pn532Reader.h"
#include "devices/iccrf/iccrf_ext.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Sends malformed or impossible commands over the control channel and expects a reply starting
// with "error " to each; a refused command must also leave the card in place unchanged.
TEST(EmulatorControl, BadCommandsAreAnsweredWithAnError)
{
    emu::EmulatorFixture reader;
    std::ofstream(reader.Dir() + "/short.mfd") << "too short";
    const char *bad[]
        = { "fly", "fault", "fault wobble", "fault slow", "fault lift", "fault lift 1 sideways", "fault garble -2",
              "pace", "pace -1", "place", "place " /* no file */, "save" /* a blank card without a file */ };
    // Must come before the loop: the last entry, "save", is refused because the card now on the
    // reader has no file to be written to.
    reader.Expect("blank");
    for (const char *command : bad)
        EXPECT_EQ(reader.Send(command).rfind("error ", 0), 0u) << command;
    // Taken after the loop, so the comparison below covers the refused dump alone.
    const std::string uid = reader.Send("uid?");
    EXPECT_EQ(reader.Send("place " + reader.Dir() + "/short.mfd").rfind("error ", 0), 0u);
    EXPECT_EQ(reader.Send("uid?"), uid) << "a refused dump leaves the card as it was";
    reader.RemoveCard();
    EXPECT_EQ(reader.Send("uid?"), "uid none");
    EXPECT_EQ(reader.Send("save"), "error no card on the reader");
}

TEST(EmulatorControl, BlankCardsGetFreshUidsAndAreSavedWhereAsked)
{
    emu::EmulatorFixture reader;
    const std::string first = reader.PlaceBlankCard(reader.Dir() + "/a.mfd");
    const std::string second = reader.PlaceBlankCard(reader.Dir() + "/b.mfd");
    EXPECT_NE(first, second);
    const auto a = reader.Card(reader.Dir() + "/a.mfd");
    ASSERT_TRUE(a);
    // Eight hex digits for four UID bytes, plus the terminating zero.
    char hex[9];
    const auto uid = a->GetUid();
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", uid[0], uid[1], uid[2], uid[3]);
    EXPECT_EQ(first, hex);
}

// Makes the select endless, lets one time out on the empty reader, then lays a card down while a
// second one is pending.
TEST(EmulatorProtocol, EndlessSelectIsAnsweredWhenACardArrives)
{
    emu::EmulatorFixture reader(emu::EmulatorOptions { .WithCard = false, .PaceBaud = 0, .ExtraArgs = {} });
    iccrf::SerialPort port;
    ASSERT_EQ(port.Open(reader.PortPath(), 115200), ICCRF_OK);
    iccrf::Pn532Reader pn532(port);
    std::vector<uint8_t> response;
    // Item 05 sets the PN532's retry counts; FF in the last byte makes it retry passive activation
    // without end, so a select on an empty reader gets no reply.
    const uint8_t endless[] = { 0x05, 0xFF, 0xFF, 0xFF };
    ASSERT_EQ(pn532.Transceive(pn532::RFConfiguration, endless, response, std::chrono::milliseconds(100)), ICCRF_OK);

    // No card: the select waits, and the host gives up (and aborts it with an ACK).
    const uint8_t typeA[] = { 0x01, 0x00 };
    EXPECT_EQ(
        pn532.Transceive(pn532::InListPassiveTarget, typeA, response, std::chrono::milliseconds(50)), ICCRF_ETIMEOUT);

    // A card laid on the reader while the select waits answers it.
    int32_t result = 1;
    // Transceive blocks, so it runs on its own thread; result and response belong to that thread
    // until join.
    std::thread select([&] {
        result = pn532.Transceive(pn532::InListPassiveTarget, typeA, response, std::chrono::milliseconds(3000));
    });
    // The select has reached the reader when the emulator logged it a second time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The select that timed out above already left one "D4 4A 01 00" in the log, so a count of 2
    // means the thread's select has arrived. Placing the card sooner could let the select find it
    // at once, without having waited. After three seconds the loop gives up and the checks below
    // decide.
    for (;;) {
        const std::string log = reader.Log();
        size_t count = 0;
        for (size_t at = log.find("D4 4A 01 00"); at != std::string::npos; at = log.find("D4 4A 01 00", at + 1))
            ++count;
        if (count >= 2 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::yield();
    }
    const std::string uid = reader.PlaceBlankCard(reader.Dir() + "/late.mfd");
    select.join();
    ASSERT_EQ(result, ICCRF_OK);
    // Target count, target number, two SENS_RES bytes, SEL_RES, UID length and four UID bytes make
    // 10, so the UID starts at index 6.
    ASSERT_EQ(response.size(), 10u);
    EXPECT_EQ(response[0], 1) << "one target";
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", response[6], response[7], response[8], response[9]);
    EXPECT_EQ(uid, hex);
}

TEST(EmulatorTerminal, TheTerminalGoesToTheOwnerGroupAndModeAsked)
{
    const passwd *me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    // The user by name, the group by number: both forms are taken.
    emu::EmulatorFixture reader(emu::EmulatorOptions { .WithCard = true,
        .PaceBaud = 0,
        .ExtraArgs = { "--owner", me->pw_name, "--group", std::to_string(::getegid()), "--mode", "0604" } });
    struct stat info {};
    ASSERT_EQ(::stat(reader.PortPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_gid, ::getegid());
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// Runs the emulator beside this test with args and no input to its end; its
// exit status, or -1 when it did not exit.
int EmulatorExitStatus(const std::vector<std::string> &args)
{
    // Found through the running test binary, so the working directory does not matter.
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pn532-emu").string();
    // execv wants non-const pointers; these point into program and args, which outlive the call,
    // and the list must end in a null pointer.
    std::vector<char *> argv { const_cast<char *>(program.c_str()) };
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child leaves by _exit if execv fails, so it never returns into the test run; 127 stays
    // distinct from the 2 expected below.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EmulatorTerminal, AnUnknownUserOrGroupOrABadModeStopsItAtStart)
{
    char dir[] = "/tmp/emulator-access-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/reader";
    // 0999 has digits that are not octal, rw is no number, and 06600 sets bits above the nine
    // permission bits.
    const std::vector<std::vector<std::string>> bad
        = { { "--owner", "no-such-user-of-this-test" }, { "--group", "no-such-group-of-this-test" },
              { "--mode", "0999" }, { "--mode", "rw" }, { "--mode", "06600" }, { "--owner", "" } };
    for (const auto &args : bad) {
        std::vector<std::string> all { "--link", link, "--no-card" };
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(EmulatorExitStatus(all), 2) << args[0] << " " << args[1];
        // symlink_status does not follow the link, so even a dangling one left behind would be
        // noticed.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << "no line is made";
    }
    std::filesystem::remove_all(dir);
}
