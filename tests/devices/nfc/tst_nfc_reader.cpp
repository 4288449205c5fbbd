// The reader library through its C functions on a "nfc:" port: libnfc's
// pn532_uart driver on the reader emulator's line.
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"
#include "tests/devices/iccrf/ReaderHandleTest.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace readertest;

constexpr int32_t kPort = 4; // COM5

// Puts an emulated reader behind the port through a configuration file, where the plain serial
// tests map the port directly. Each test calls Open itself, after SetUp has set the environment.
class NfcReaderTest : public ReaderHandleTest
{
protected:
    NfcReaderTest()
        : ReaderHandleTest(kPort)
    {
    }
    void SetUp() override
    {
        // libnfc reads its own settings from the environment too: no scan of the machine's devices.
        ::setenv("LIBNFC_AUTO_SCAN", "false", 1);
        ::setenv("LIBNFC_LOG_LEVEL", "0", 1);
        const std::string conf = reader.Dir() + "/iccrf.conf";
        // The temporary stream closes at the end of this statement, so the line is on disk before
        // any open reads it. The number in COM5 must stay one above kPort.
        std::ofstream(conf) << "COM5=nfc:pn532_uart:" << reader.PortPath() << ":115200\n";
        ::setenv("ICCRF_CONF", conf.c_str(), 1);
    }

    emu::EmulatorFixture reader;
};

} // namespace

TEST_F(NfcReaderTest, StatusBeepAndCardCommands)
{
    Open();
    unsigned char status[50];
    ASSERT_EQ(rf_get_status(handle, status), ICCRF_OK);
    // rfind from position 0 tests for a prefix only, so the libnfc version may change.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(status)).rfind("libnfc ", 0), 0u) << status;
    EXPECT_EQ(rf_beep(handle, 10), ICCRF_OK);
    EXPECT_EQ(reader.Beeps(), 0) << "libnfc offers no buzzer: silent";

    unsigned char snr[4], block[16], back[16];
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    // Eight hex digits and the closing null.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", snr[0], snr[1], snr[2], snr[3]);
    EXPECT_EQ(reader.Send("uid?"), std::string("uid ") + hex);
    // Block 8 opens its whole sector, blocks 8 to 11, so block 9 can be written and read below.
    ASSERT_EQ(rf_authentication_key(handle, 0, 8, kTransport), ICCRF_OK);
    std::memset(block, 0x5C, sizeof block);
    ASSERT_EQ(rf_write(handle, 9, block), ICCRF_OK);
    ASSERT_EQ(rf_read(handle, 9, back), ICCRF_OK);
    EXPECT_EQ(std::memcmp(block, back, 16), 0);
    const auto card = reader.Card();
    ASSERT_TRUE(card);
    // The dump holds 16 bytes a block, so block 9 starts at byte 144.
    EXPECT_EQ(std::memcmp(card->Memory().data() + 9 * 16, block, 16), 0);

    const unsigned char wrong[6] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(rf_authentication_key(handle, 0, 8, wrong), ICCRF_EAUTH);
    EXPECT_NE(rf_read(handle, 9, back), ICCRF_OK) << "the card left its session";
    // The failed authentication ended the session; without a new select there would be no active
    // card to halt.
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(rf_halt(handle), ICCRF_OK);
    EXPECT_EQ(rf_read(handle, 9, back), ICCRF_ENOCARD);
}

TEST_F(NfcReaderTest, NoCardOtherCardLiftedCardAndAGoneDeviceFailWithinBounds)
{
    Open();
    unsigned char snr[4], block[16] = {};
    reader.RemoveCard();
    auto start = Clock::now();
    EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ENOCARD);
    EXPECT_LT(Since(start), milliseconds(1500));

    reader.Expect("other");
    start = Clock::now();
    // Here the select itself refuses the card, while the PN532 serial reader accepts it and fails
    // at authentication.
    EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ECARD) << "not MIFARE Classic";
    EXPECT_LT(Since(start), milliseconds(1500));

    reader.PlaceBlankCard(reader.Dir() + "/second.mfd");
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    ASSERT_EQ(rf_authentication_key(handle, 0, 12, kTransport), ICCRF_OK);
    // The number is how many writes pass before the lift, so 0 hits the very next one. With
    // "after" the card has stored the block, yet the write must still report failure.
    reader.Expect("fault lift 0 after");
    start = Clock::now();
    EXPECT_NE(rf_write(handle, 13, block), ICCRF_OK);
    EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ENOCARD);
    EXPECT_LT(Since(start), milliseconds(1500));

    // The card library's read-back catches the half-written card.
    unsigned char digits[6] = { 1, 2, 3, 4, 5, 6 }, unit[3] = { 0x12, 0x34, 0 }, identity[4] = { 1, 2, 3, 4 };
    SetPin(3, 0x5A, 0xC3, digits);
    // The lifted card is gone, so a new one is placed and selected; the select also fills snr for
    // the card library.
    reader.PlaceBlankCard(reader.Dir() + "/third.mfd");
    ASSERT_EQ(rf_card(handle, 0, snr) & 0xFFFF, 0);
    reader.Expect("fault lift 0 after");
    EXPECT_NE(WriteManageCard(handle, unit, snr, 0x000103, 1, 2, 3, identity, 1), 0);

    // Comes last because the line stays silent from here on.
    reader.Expect("fault silent");
    unsigned char status[50];
    start = Clock::now();
    EXPECT_NE(rf_get_status(handle, status), ICCRF_OK);
    EXPECT_LT(Since(start), milliseconds(3000));
}

// Needs no emulator: port 4 names a device path that does not exist and port 5 a driver libnfc
// does not know. Both must end in the same port error.
TEST(NfcReaderOpen, AMissingDeviceFailsTheOpen)
{
    ::setenv("LIBNFC_AUTO_SCAN", "false", 1);
    ::setenv("LIBNFC_LOG_LEVEL", "0", 1);
    const std::string conf = ::testing::TempDir() + "/iccrf-nfc.conf";
    std::ofstream(conf) << "COM5=nfc:pn532_uart:/nonexistent/tty:115200\nCOM6=nfc:nosuchdriver:x\n";
    ::setenv("ICCRF_CONF", conf.c_str(), 1);
    EXPECT_EQ(rf_init(4, 115200), ICCRF_EPORT);
    EXPECT_EQ(rf_init(5, 115200), ICCRF_EPORT);
}
