// The reader library through its C functions on a PC/SC reader: a real
// pcscd with vsmartcard's vpcd driver and the virtual card (vpcd-card),
// which serves the card model behind the storage-card commands.
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"
#include "tests/devices/iccrf/ReaderHandleTest.h"
#include "tests/fixtures/PcscFixture.h"

#include <winscard.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

using namespace readertest;

constexpr int32_t kPort = 3; // COM4

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class PcscReaderTest : public ReaderHandleTest
{
protected:
    PcscReaderTest()
        : ReaderHandleTest(kPort)
    {
    }
    void SetUp() override
    {
        try {
            reader = &vcard::PcscFixture::Shared();
        } catch (const vcard::Unavailable &why) {
            GTEST_SKIP() << why.what() << "; " << vcard::kHowToRun;
        }
        reader->Reset();
        reader->MapPort(kPort);
    }

    vcard::PcscFixture *reader = nullptr;
};

} // namespace

TEST_F(PcscReaderTest, ProbeStatusBeepAndExit)
{
    // The search's probe: open, status, close (its cost is in bench.sh).
    Open();
    unsigned char status[50];
    std::memset(status, 0xEE, sizeof status);
    ASSERT_EQ(rf_get_status(handle, status), ICCRF_OK);
    EXPECT_EQ(rf_exit(handle), ICCRF_OK);
    EXPECT_STREQ(reinterpret_cast<char *>(status), "PC/SC Varnel Virtual Reader 00 00");

    Open();
    const auto beep = Clock::now();
    EXPECT_EQ(rf_beep(handle, 500), ICCRF_OK) << "no standard buzzer: silent success";
    EXPECT_LT(Since(beep), milliseconds(100));
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_EBUSY) << "one open at a time";
    EXPECT_EQ(rf_exit(handle), ICCRF_OK);
    EXPECT_EQ(rf_get_status(handle, status), ICCRF_EHANDLE);
    handle = 0;
}

TEST_F(PcscReaderTest, BadEntriesAndMissingReadersFailTheOpen)
{
    const std::string conf = reader->Dir() + "/other.conf";
    FILE *file = std::fopen(conf.c_str(), "w");
    ASSERT_TRUE(file);
    std::fputs("COM1=pcsc:No Such Reader\nCOM2=pcsc:\nCOM3=smartcard:Varnel\n", file);
    std::fclose(file);
    ::setenv("ICCRF_CONF", conf.c_str(), 1);
    EXPECT_EQ(rf_init(0, 115200), ICCRF_EPORT);
    // An empty name or unknown kind leaves the port its serial line, which is not there.
    ::setenv("ICCRF_CONF", conf.c_str(), 1);
    EXPECT_LE(rf_init(1, 115200), 0);
    EXPECT_LE(rf_init(2, 115200), 0);
    reader->MapPort(kPort);
}

TEST_F(PcscReaderTest, TheCardIsHeldExclusivelyWhileThePortIsOpen)
{
    Open();
    SCARDCONTEXT context = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    EXPECT_EQ(SCardConnect(context, "Varnel Virtual Reader 00 00", SCARD_SHARE_SHARED,
                  SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
        static_cast<LONG>(SCARD_E_SHARING_VIOLATION));
    rf_exit(handle);
    handle = 0;
    EXPECT_EQ(SCardConnect(context, "Varnel Virtual Reader 00 00", SCARD_SHARE_EXCLUSIVE,
                  SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol),
        SCARD_S_SUCCESS);
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_EBUSY) << "another program holds the card";
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
}

TEST_F(PcscReaderTest, CardCommandsReadAndWriteBlocksUnderTheRules)
{
    Open();
    unsigned char snr[4], block[16], back[16];
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ("uid " + UidHex(snr), reader->Send("uid?"));
    ASSERT_EQ(rf_authentication_key(handle, 0, 8, kTransport), ICCRF_OK);
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(0xB0 + i);
    ASSERT_EQ(rf_write(handle, 9, block), ICCRF_OK);
    ASSERT_EQ(rf_read(handle, 9, back), ICCRF_OK);
    EXPECT_EQ(std::memcmp(block, back, 16), 0);
    const auto card = reader->Card();
    ASSERT_TRUE(card);
    EXPECT_EQ(std::memcmp(card->Memory().data() + 9 * 16, block, 16), 0);

    ASSERT_EQ(rf_authentication_key(handle, 0, 0, kTransport), ICCRF_OK);
    EXPECT_EQ(rf_write(handle, 0, block), ICCRF_ECARD) << "block 0 is read-only";
    const unsigned char wrong[6] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(rf_authentication_key(handle, 0, 8, wrong), ICCRF_EAUTH);
    EXPECT_EQ(rf_read(handle, 9, back), ICCRF_ECARD) << "the card left its session";

    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << "a new select opens the card again";
    ASSERT_EQ(rf_authentication_key(handle, 1, 8, kTransport), ICCRF_OK);
    EXPECT_EQ(rf_halt(handle), ICCRF_OK);
    EXPECT_EQ(rf_read(handle, 9, back), ICCRF_ENOCARD);
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << "a halted card is selected again";
}

// Readers take LOAD KEYS with a key slot or with the key type in P2: the
// library finds the form once and keeps to it on that reader.
TEST_F(PcscReaderTest, EitherFormOfLoadKeysIsFoundAndRemembered)
{
    for (const char *form : { "slot", "type" }) {
        reader->Expect(std::string("key-form ") + form);
        reader->Expect("blank " + reader->CardPath()); // a fresh log of LOAD KEYS from here
        const size_t before = reader->Log().size();
        if (handle > 0)
            rf_exit(handle);
        Open();
        unsigned char snr[4];
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << form;
            ASSERT_EQ(rf_authentication_key(handle, 0, 4, kTransport), ICCRF_OK) << form;
        }
        const std::string log = reader->Log().substr(before);
        // The type form is tried after the two slots: two refusals, once.
        const size_t refused = std::string(form) == "type" ? 2 : 0;
        EXPECT_EQ(Count(log, "pcsc> FF 82"), 3 + refused) << form << "\n" << log;
        EXPECT_EQ(Count(log, "card< 6A 86"), refused) << form;
    }
}

TEST_F(PcscReaderTest, NoCardAndACardOfAnotherKindFailWithinBounds)
{
    Open();
    unsigned char snr[4], block[16];
    reader->Expect("remove");
    auto start = Clock::now();
    EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ENOCARD);
    EXPECT_EQ(rf_read(handle, 4, block), ICCRF_ENOCARD);
    EXPECT_LT(Since(start), milliseconds(1000));

    reader->Expect("other");
    start = Clock::now();
    EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ECARD) << "not MIFARE Classic";
    EXPECT_EQ(rf_authentication_key(handle, 0, 4, kTransport), ICCRF_ENOCARD);
    EXPECT_LT(Since(start), milliseconds(1000));

    const std::string uid = reader->PlaceBlankCard(reader->Dir() + "/second.mfd");
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(UidHex(snr), uid);
}

TEST_F(PcscReaderTest, CardLiftedDuringAWriteIsReportedAndTheDumpShowsWhatTheCardKept)
{
    Open();
    unsigned char snr[4], block[16];
    std::memset(block, 0x66, sizeof block);
    for (const char *when : { "before", "after" }) {
        reader->Expect("place " + reader->CardPath());
        ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK) << when;
        ASSERT_EQ(rf_authentication_key(handle, 0, 12, kTransport), ICCRF_OK);
        reader->Expect(std::string("fault lift 1 ") + when);
        ASSERT_EQ(rf_write(handle, 12, block), ICCRF_OK);
        block[0] = static_cast<unsigned char>(when[0]);
        const auto start = Clock::now();
        EXPECT_EQ(rf_write(handle, 13, block), ICCRF_ECARD) << when;
        // Once pcscd has seen the card go: vpcd loses track of its card for
        // good when a reset reaches it before it has noticed.
        reader->Expect("remove");
        EXPECT_EQ(rf_card(handle, 0, snr), ICCRF_ENOCARD) << when;
        EXPECT_LT(Since(start), milliseconds(2000));
        const auto card = reader->Card();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->Memory()[13 * 16] == block[0], std::string(when) == "after") << when;
    }
}

TEST_F(PcscReaderTest, CardLibraryIssuesAndCatchesAHalfWrittenCard)
{
    Open();
    unsigned char digits[6] = { 1, 2, 3, 4, 5, 6 }, unit[3] = { 0x12, 0x34, 0 }, identity[4] = { 1, 2, 3, 4 };
    SetPin(3, 0x5A, 0xC3, digits);
    unsigned char snr[4];
    ASSERT_EQ(rf_card(handle, 0, snr) & 0xFFFF, 0);
    EXPECT_EQ(WriteManageCard(handle, unit, snr, 0x000102, 1, 2, 3, identity, 1), 0);

    // The card goes during the record's write: the card library says so.
    reader->PlaceBlankCard(reader->Dir() + "/half.mfd");
    ASSERT_EQ(rf_card(handle, 0, snr) & 0xFFFF, 0);
    reader->Expect("fault lift 0 after");
    EXPECT_NE(WriteManageCard(handle, unit, snr, 0x000103, 1, 2, 3, identity, 1), 0);
}

TEST_F(PcscReaderTest, AReaderThatGoesAwayFailsEveryCallWithinBounds)
{
    Open();
    unsigned char snr[4], status[50];
    ASSERT_EQ(rf_card(handle, 0, snr), ICCRF_OK);
    ASSERT_EQ(rf_authentication_key(handle, 0, 8, kTransport), ICCRF_OK);
    reader->Expect("pcscd stop");
    const auto start = Clock::now();
    unsigned char block[16] = {};
    EXPECT_NE(rf_write(handle, 9, block), ICCRF_OK);
    EXPECT_NE(rf_get_status(handle, status), ICCRF_OK);
    EXPECT_NE(rf_card(handle, 0, snr), ICCRF_OK);
    EXPECT_EQ(rf_exit(handle), ICCRF_OK);
    handle = 0;
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_EPORT) << "no pcscd to ask";
    EXPECT_LT(Since(start), milliseconds(2000));
    reader->Expect("pcscd start");
    Open(); // the reader is back
}

TEST_F(PcscReaderTest, PcscdAndTheCardStoppedEndEachCallWithinItsLimit)
{
    Open();
    unsigned char serial[4];
    ASSERT_EQ(rf_card(handle, 0, serial), ICCRF_OK);
    reader->Freeze();
    // SCardTransmit on its own would wait for as long as pcscd is stopped.
    const auto select = Clock::now();
    EXPECT_EQ(rf_card(handle, 0, serial), ICCRF_ETIMEOUT);
    const auto took = Since(select);
    std::printf("pcscd and the card stopped (SIGSTOP): rf_card returned after %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    EXPECT_LT(took, milliseconds(5000));
    // Given up, the reader fails at once until it is opened again.
    const auto next = Clock::now();
    EXPECT_EQ(rf_authentication_key(handle, 0, 15, kTransport), ICCRF_ETIMEOUT);
    EXPECT_LT(Since(next), milliseconds(100));
    // Closing does not wait for pcscd either.
    const auto close = Clock::now();
    EXPECT_EQ(rf_exit(handle), ICCRF_OK);
    handle = 0;
    EXPECT_LT(Since(close), milliseconds(5000));
    EXPECT_EQ(rf_init(kPort, 115200), ICCRF_ETIMEOUT) << "pcscd does not answer the open";
    reader->Thaw();
    // pcscd running again: the port opens once the calls given up have
    // returned and let go of the reader, and the card answers.
    const auto deadline = Clock::now() + milliseconds(10000);
    while ((handle = rf_init(kPort, 115200)) <= 0 && Clock::now() < deadline)
        ASSERT_TRUE(handle == ICCRF_EBUSY || handle == ICCRF_ETIMEOUT) << handle;
    ASSERT_GT(handle, 0);
    EXPECT_EQ(rf_card(handle, 0, serial), ICCRF_OK);
}
