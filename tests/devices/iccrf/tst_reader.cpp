// The reader library through its C functions, against the emulator on a pty.
#include "devices/iccrf/Pn532Reader.h"
#include "devices/iccrf/SerialPort.h"
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"
#include "tests/devices/iccrf/ReaderHandleTest.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace readertest;

constexpr int32_t kPort = 2; // COM3

class ReaderTest : public ReaderHandleTest
{
protected:
    ReaderTest()
        : ReaderHandleTest(kPort)
    {
    }
    void SetUp() override { reader.MapPort(kPort); }

    emu::EmulatorFixture reader;
};

// The rates the host's bytes came at, each run of one rate once, from the
// emulator's log of a chip listening at chipBaud: a line it heard is logged
// without a rate, one at another rate with that rate.
std::vector<int32_t> RatesTried(const std::string &log, int32_t chipBaud)
{
    static const std::regex garbage(R"(  at (\d+) baud, the chip listens at)");
    std::vector<int32_t> rates;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" host> ") == std::string::npos)
            continue;
        std::smatch rate;
        const int32_t baud = std::regex_search(line, rate, garbage) ? std::stoi(rate[1]) : chipBaud;
        if (rates.empty() || rates.back() != baud)
            rates.push_back(baud);
    }
    return rates;
}

} // namespace

TEST(ReaderInit, MissingDeviceFails)
{
    ::setenv("ICCRF_CONF", "/nonexistent/iccrf.conf", 1);
    EXPECT_EQ(rf_init(200, 115200), ICCRF_EPORT); // /dev/ttyS200 does not exist
    EXPECT_EQ(rf_init(-1, 115200), ICCRF_EPORT);
}

TEST(ReaderInit, RefusesPathsThatAreNoTerminal)
{
    const std::string dir = ::testing::TempDir();
    const std::string conf = dir + "/iccrf-noterm.conf", plain = dir + "/iccrf-plain-file";
    std::ofstream(plain) << "not a line";
    std::ofstream(conf) << "COM1=" << plain << "\nCOM2=$(touch " << dir << "/iccrf-hacked)\n";
    ::setenv("ICCRF_CONF", conf.c_str(), 1);
    EXPECT_EQ(rf_init(0, 115200), ICCRF_EPORT);
    EXPECT_EQ(rf_init(1, 115200), ICCRF_EPORT);
    EXPECT_NE(::access((dir + "/iccrf-hacked").c_str(), F_OK), 0) << "a path is never run through a shell";
}

TEST_F(ReaderTest, UnsupportedBaudRatesFail)
{
    for (int32_t baud : { 0, -1, 1200, 12345, 115201 })
        EXPECT_EQ(rf_init(kPort, baud), ICCRF_EBAUD) << baud;
    handle = rf_init(kPort, 9600);
    EXPECT_GT(handle, 0) << "9600 is a PN532 rate";
}

// The chip listens at 115200 after power-up: every other rate is reached
// through SetSerialBaudRate, and the chip stays there for the next open.
TEST_F(ReaderTest, EveryRateWorksThroughTheChipsOwnSwitch)
{
    for (int32_t baud : { 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 }) {
        emu::EmulatorFixture fresh;
        fresh.MapPort(kPort);
        const int32_t h = rf_init(kPort, baud);
        ASSERT_GT(h, 0) << baud;
        EXPECT_EQ(fresh.Send("baud?"), "baud " + std::to_string(baud));
        unsigned char status[50], snr[4];
        EXPECT_EQ(rf_get_status(h, status), ICCRF_OK) << baud;
        EXPECT_EQ(rf_card(h, 0, snr), ICCRF_OK) << baud;
        rf_exit(h);
        // Left at that rate, the chip answers the next open at once.
        const auto start = Clock::now();
        const int32_t again = rf_init(kPort, baud);
        EXPECT_GT(again, 0) << baud;
        if (baud != 115200) {
            EXPECT_LT(Since(start), milliseconds(45)) << "no failed try at " << baud;
        }
        rf_exit(again);
    }
    reader.MapPort(kPort);
}

TEST_F(ReaderTest, AHostThatSkipsTheSwitchIsNotUnderstood)
{
    iccrf::SerialPort port;
    ASSERT_EQ(port.Open(reader.PortPath(), 57600), ICCRF_OK);
    iccrf::Pn532Reader pn532(port);
    EXPECT_EQ(pn532.Wake(), ICCRF_ETIMEOUT);
    EXPECT_NE(reader.Log().find("garbage"), std::string::npos) << reader.Log();
    // The host's line switched before the chip's answer: the answer is garbage.
    port.Close();
    ASSERT_EQ(port.Open(reader.PortPath(), 115200), ICCRF_OK);
    ASSERT_EQ(pn532.Wake(), ICCRF_OK);
    std::vector<uint8_t> response;
    reader.Expect("fault slow 30");
    const auto sent = pn532::EncodeInformation(pn532::kHostToReader, std::vector<uint8_t> { 0x10, 0x03 });
    ASSERT_EQ(port.Write(sent, Clock::now() + milliseconds(100)), ICCRF_OK);
    ASSERT_EQ(port.SetBaud(57600), ICCRF_OK);
    reader.Expect("fault none");
    EXPECT_NE(pn532.Transceive(pn532::GetFirmwareVersion, {}, response, milliseconds(100)), ICCRF_OK);
    EXPECT_EQ(reader.Send("baud?"), "baud 115200") << "no ACK of the answer, no switch";
}

// A chip left at another rate than 115200 and the one asked for is found
// there and moved to the rate asked for.
TEST_F(ReaderTest, AChipLeftAtAnotherRateIsFoundAndMoved)
{
    for (int32_t asked : { 9600, 57600, 115200 }) {
        ASSERT_EQ(reader.Expect("baud 921600"), "ok");
        handle = rf_init(kPort, asked);
        ASSERT_GT(handle, 0) << asked;
        EXPECT_EQ(reader.Send("baud?"), "baud " + std::to_string(asked));
        unsigned char snr[4];
        EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << asked;
        rf_exit(handle);
        handle = 0;
    }
}

// On a silent chip each open shows where it looks: rf_init at the rate asked
// for, at 115200 and at each other rate once; rf_probe, the reader search's
// open, at the rate asked for and at 115200 only, so a silent port costs the
// search one try at 115200.
TEST_F(ReaderTest, OpensLookAtTheChipsRatesAsFarAsTheyShould)
{
    struct Case
    {
        int32_t (*Open)(int32_t, int32_t);
        int32_t Asked;
        std::vector<int32_t> Rates;
    };
    const Case cases[] = {
        { rf_init, 115200, { 115200, 921600, 460800, 230400, 57600, 38400, 19200, 9600 } },
        { rf_init, 9600, { 9600, 115200, 921600, 460800, 230400, 57600, 38400, 19200 } },
        { rf_probe, 115200, { 115200 } },
        { rf_probe, 9600, { 9600, 115200 } },
    };
    ASSERT_EQ(reader.Expect("baud 921600"), "ok");
    reader.Expect("fault silent");
    for (const Case &c : cases) {
        const size_t before = reader.Log().size();
        EXPECT_EQ(c.Open(kPort, c.Asked), ICCRF_ETIMEOUT) << c.Asked;
        // Answered after the open ended: the emulator has logged what came.
        ASSERT_EQ(reader.Send("ping"), "ok");
        EXPECT_EQ(RatesTried(reader.Log().substr(before), 921600), c.Rates)
            << (c.Open == rf_init ? "rf_init at " : "rf_probe at ") << c.Asked;
    }
    // A chip that answers at 115200 is opened by a probe there at once.
    reader.Expect("fault none");
    reader.Expect("baud 115200");
    handle = rf_probe(kPort, 115200);
    ASSERT_GT(handle, 0);
    unsigned char status[50];
    EXPECT_EQ(rf_get_status(handle, status), ICCRF_OK);
}

// The chip takes the ACK that completes a switch only at the old rate.
TEST_F(ReaderTest, AnAckSentAfterTheHostSwitchedLeavesTheChipAtItsRate)
{
    iccrf::SerialPort port;
    ASSERT_EQ(port.Open(reader.PortPath(), 115200), ICCRF_OK);
    iccrf::Pn532Reader pn532(port);
    ASSERT_EQ(pn532.Wake(), ICCRF_OK);
    std::vector<uint8_t> response;
    const uint8_t to57600[] = { 0x03 };
    ASSERT_EQ(pn532.Transceive(pn532::SetSerialBaudRate, to57600, response, milliseconds(100)), ICCRF_OK);
    ASSERT_EQ(port.SetBaud(57600), ICCRF_OK);
    ASSERT_EQ(port.Write(pn532::AckFrame(), Clock::now() + milliseconds(100)), ICCRF_OK);
    iccrf::FirmwareVersion version;
    EXPECT_NE(pn532.GetFirmware(version), ICCRF_OK) << "the chip stayed at 115200";
    EXPECT_EQ(reader.Send("baud?"), "baud 115200");
}

// A chip that acknowledges the switch and stays at its rate does not answer
// the first command at the new rate: the open fails, and leaves nothing behind.
TEST_F(ReaderTest, ASwitchThatDoesNotTakeFailsTheOpen)
{
    reader.Expect("fault stay");
    const int32_t failed = rf_init(kPort, 9600);
    EXPECT_LE(failed, 0);
    if (failed > 0)
        rf_exit(failed);
    EXPECT_EQ(reader.Send("baud?"), "baud 115200");
    reader.Expect("fault none");
    handle = rf_init(kPort, 9600);
    EXPECT_GT(handle, 0) << "the line is free again";
    EXPECT_EQ(reader.Send("baud?"), "baud 9600");
}

TEST_F(ReaderTest, PortInUseFailsAtOnce)
{
    Open();
    auto start = Clock::now();
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_EBUSY);
    EXPECT_LT(Since(start), milliseconds(50)) << "no wait for the lock";
    rf_exit(handle);
    handle = 0;

    // Another program holding the line counts the same.
    const int other = ::open(reader.PortPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_EBUSY);
    ::close(other);
    Open();
}

TEST_F(ReaderTest, SilentPortFailsAfterABoundedProbe)
{
    reader.Expect("fault silent");
    const auto start = Clock::now();
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_ETIMEOUT);
    // Eight tries, one at each of the chip's rates; the figures: bench/reader
    EXPECT_LT(Since(start), milliseconds(2000));
}

TEST_F(ReaderTest, StatusBeepAndExit)
{
    Open();
    unsigned char status[50];
    std::memset(status, 0xEE, sizeof status);
    ASSERT_EQ(rf_get_status(handle, status), ICCRF_OK);
    EXPECT_STREQ(reinterpret_cast<char *>(status), "PN532 firmware 1.6 support 07");
    EXPECT_EQ(status[49], 0);

    EXPECT_EQ(rf_beep(handle, 10), ICCRF_OK);
    EXPECT_EQ(rf_beep(handle, 0), ICCRF_OK);
    EXPECT_EQ(reader.Beeps(), 2);

    EXPECT_EQ(rf_exit(handle), ICCRF_OK);
    EXPECT_EQ(rf_get_status(handle, status), ICCRF_EHANDLE);
    EXPECT_EQ(rf_exit(handle), ICCRF_EHANDLE);
    handle = 0;
    EXPECT_EQ(rf_exit(12345), ICCRF_EHANDLE);
    EXPECT_EQ(rf_beep(0, 10), ICCRF_EHANDLE);
}

TEST_F(ReaderTest, CardWithAndWithoutACard)
{
    Open();
    unsigned char snr[4] = {};
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ("uid " + UidHex(snr), reader.Send("uid?"));

    reader.RemoveCard();
    const auto start = Clock::now();
    EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ENOCARD);
    EXPECT_LT(Since(start), milliseconds(1000));
    unsigned char block[16];
    EXPECT_EQ(rf_read(handle, 4, block), ICCRF_ENOCARD) << "nothing selected";

    const std::string uid = reader.PlaceBlankCard(reader.Dir() + "/second.mfd");
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(UidHex(snr), uid);
}

TEST_F(ReaderTest, ACardThatIsNotMifareClassicFailsTheCardCommands)
{
    Open();
    reader.Expect("other");
    unsigned char snr[4], block[16];
    const auto start = Clock::now();
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << "the PN532 selects any type A card";
    EXPECT_EQ(rf_authentication_key(handle, 0, 8, kTransport), ICCRF_ECARD);
    EXPECT_EQ(rf_read(handle, 8, block), ICCRF_ECARD);
    EXPECT_LT(Since(start), milliseconds(1000));
}

TEST_F(ReaderTest, CardCommandsReadAndWriteBlocksUnderTheRules)
{
    Open();
    unsigned char snr[4], block[16], back[16];
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    ASSERT_EQ(rf_authentication_key(handle, 0, 8, kTransport), ICCRF_OK);
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(0xA0 + i);
    ASSERT_EQ(rf_write(handle, 9, block), ICCRF_OK);
    ASSERT_EQ(rf_read(handle, 9, back), ICCRF_OK);
    EXPECT_EQ(std::memcmp(block, back, 16), 0);
    // The dump follows every write.
    const auto card = reader.Card();
    ASSERT_TRUE(card);
    EXPECT_EQ(std::memcmp(card->Memory().data() + 9 * 16, block, 16), 0);

    ASSERT_EQ(rf_authentication_key(handle, 0, 0, kTransport), ICCRF_OK);
    EXPECT_EQ(rf_write(handle, 0, block), ICCRF_ECARD) << "block 0 is read-only";
    const unsigned char wrong[6] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(rf_authentication_key(handle, 0, 8, wrong), ICCRF_EAUTH);
    EXPECT_EQ(rf_read(handle, 9, back), ICCRF_ECARD) << "the card left its session";

    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    ASSERT_EQ(rf_authentication_key(handle, 1, 8, kTransport), ICCRF_OK);
    EXPECT_EQ(rf_halt(handle), ICCRF_OK);
    EXPECT_EQ(rf_read(handle, 9, back), ICCRF_ENOCARD);
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << "a halted card is selected again";

    EXPECT_EQ(rf_read(handle, 64, back), ICCRF_EARG);
    EXPECT_EQ(rf_write(handle, -1, block), ICCRF_EARG);
    EXPECT_EQ(rf_authentication_key(handle, 2, 8, kTransport), ICCRF_EARG);
    EXPECT_EQ(rf_read(handle, 9, nullptr), ICCRF_EARG);
    EXPECT_EQ(rf_card(handle, 0, nullptr), ICCRF_EARG);
}

// Each line fault ends in its failure within the bound, and the reader works
// again once the line is sound.
struct FaultCase
{
    const char *Command;
    int32_t Expected;
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.Command;
}

class ReaderFaultTest : public ReaderTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(ReaderFaultTest, EndsInAClearResultWithoutHanging)
{
    Open();
    reader.Expect(GetParam().Command);
    unsigned char status[50];
    const auto start = Clock::now();
    EXPECT_EQ(rf_get_status(handle, status), GetParam().Expected);
    EXPECT_LT(Since(start), milliseconds(1000));
    reader.Expect("fault none");
    if (GetParam().Expected == ICCRF_EIO) {
        rf_exit(handle);
        handle = 0;
        Open(); // the emulator put a new line behind the link
    }
    EXPECT_EQ(rf_get_status(handle, status), ICCRF_OK);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReaderFaultTest,
    ::testing::Values(FaultCase { "fault silent", ICCRF_ETIMEOUT }, FaultCase { "fault garble", ICCRF_EPROTOCOL },
        FaultCase { "fault garble 1", ICCRF_OK }, // a NACK fetches it again
        FaultCase { "fault nack", ICCRF_EPROTOCOL }, FaultCase { "fault cut", ICCRF_EPROTOCOL },
        FaultCase { "fault close", ICCRF_EIO }, FaultCase { "fault slow 400", ICCRF_ETIMEOUT },
        FaultCase { "fault slow 20", ICCRF_OK }));

TEST_F(ReaderTest, CardLiftedDuringAWriteIsReportedAndTheDumpShowsWhatTheCardKept)
{
    Open();
    unsigned char snr[4], block[16];
    std::memset(block, 0x77, sizeof block);
    for (const char *when : { "before", "after" }) {
        reader.PlaceCard(reader.CardPath());
        ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
        ASSERT_EQ(rf_authentication_key(handle, 0, 12, kTransport), ICCRF_OK);
        reader.Expect(std::string("fault lift 1 ") + when);
        ASSERT_EQ(rf_write(handle, 12, block), ICCRF_OK);
        block[0] = static_cast<unsigned char>(when[0]);
        EXPECT_EQ(rf_write(handle, 13, block), ICCRF_ECARD);
        EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ENOCARD);
        const auto card = reader.Card();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->Memory()[13 * 16] == block[0], std::string(when) == "after") << when;
    }
}

TEST_F(ReaderTest, TwoThreadsShareHandlesSafely)
{
    Open();
    std::atomic<bool> failed { false };
    std::atomic<int> calls { 0 };
    auto worker = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            unsigned char status[50], snr[4];
            if (rf_get_status(handle, status) != ICCRF_OK || rf_card(handle, 0, snr) != ICCRF_OK)
                failed = true;
            // Handles that come and go beside the shared one.
            const int32_t other = rf_init(kPort, 115200);
            if (other != ICCRF_EBUSY)
                failed = true;
            rf_exit(-5);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::thread first(worker, 40), second(worker, 40);
    first.join();
    second.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(calls.load(), 80);

    // rf_exit while another thread calls on the same handle: that call
    // either runs to its end or finds the handle closed.
    reader.Expect("fault slow 50");
    std::atomic<int32_t> result { 1 };
    std::thread slow([&] {
        unsigned char status[50];
        result = rf_get_status(handle, status);
    });
    EXPECT_EQ(rf_exit(handle), ICCRF_OK);
    slow.join();
    EXPECT_TRUE(result == ICCRF_OK || result == ICCRF_EHANDLE) << result;
    unsigned char status[50];
    EXPECT_EQ(rf_get_status(handle, status), ICCRF_EHANDLE);
    handle = 0;
}
