// WriteManageCard end to end: the card library drives the reader library
// over a pseudo-terminal to the PN532 emulator, and the card's dump shows
// what reached the card.
#include "devices/rfic/CardLayout.h"
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace rfic;

constexpr int32_t Port = 3;
unsigned char keyDigits[6] = { 0x9, 0x8, 0x7, 0x6, 0x5, 0x4 };
constexpr uint8_t PinByte1 = 0x3C, PinByte2 = 0xA7;

SectorPin pinFor(int32_t sector)
{
    return { sector, PinByte1, PinByte2, { 9, 8, 7, 6, 5, 4 } };
}

class WriteManageCardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_reader.MapPort(Port);
        m_handle = rf_init(Port, 115200);
        ASSERT_GT(m_handle, 0);
    }
    void TearDown() override
    {
        if (m_handle > 0)
            rf_exit(m_handle);
    }

    // rf_card and WriteManageCard as the write command calls them.
    int32_t issue(uint32_t cardNumber = 0x000102)
    {
        if ((rf_card(m_handle, 0, m_serial) & 0xFFFF) != 0)
            return -100;
        return WriteManageCard(
            m_handle, m_unitCode, m_serial, static_cast<int32_t>(cardNumber), 0x01, 0xFF, 0xAA, m_identity, 1);
    }

    ManagementRecord expectedRecord(uint32_t cardNumber = 0x000102) const
    {
        ManagementRecord r;
        r.Kind = 1;
        r.UnitCode = { m_unitCode[0], m_unitCode[1], m_unitCode[2] };
        r.CardNumber = cardNumber;
        r.Version = 0x01;
        r.SubCode = 0xFF;
        r.FuncAttr = 0xAA;
        std::copy_n(m_identity, 4, r.IdentityCode.begin());
        return r;
    }

    CardBlock block(const cardsim::MifareClassic1K &card, int n) const
    {
        CardBlock b {};
        std::copy_n(card.Memory().data() + 16 * n, 16, b.begin());
        return b;
    }

    // The dump holds the record, the customer key and the library's trailer.
    void expectIssued(int32_t sector, uint32_t cardNumber = 0x000102)
    {
        const std::optional<cardsim::MifareClassic1K> card = m_reader.Card(m_dump);
        ASSERT_TRUE(card);
        CardSerial serial {};
        std::copy_n(m_serial, 4, serial.begin());
        const DecodedRecord decoded = DecodeRecord(block(*card, RecordBlock(sector)), serial);
        EXPECT_TRUE(decoded.CheckOk);
        EXPECT_EQ(decoded.Record, expectedRecord(cardNumber));
        EXPECT_EQ(block(*card, TrailerBlock(sector)), SecuredTrailer(CustomerKey(pinFor(sector))));
    }

    // Lays a blank card with a fresh UID, whose dump the checks then read.
    void placeBlankCard(const std::string &name)
    {
        m_dump = m_reader.Dir() + "/" + name + ".mfd";
        m_reader.PlaceBlankCard(m_dump);
    }

    emu::EmulatorFixture m_reader;
    std::string m_dump = m_reader.CardPath();
    int32_t m_handle = 0;
    unsigned char m_serial[4] {};
    unsigned char m_unitCode[3] { 0x12, 0x34, 0x00 };
    unsigned char m_identity[4] { 0xFF, 0xFF, 0xFF, 0xFF };
};

TEST_F(WriteManageCardTest, BlankCardIsIssuedAndOtherSectorsStayBlank)
{
    for (int32_t sector : { 0, 5, 15 }) {
        SCOPED_TRACE(sector);
        placeBlankCard("blank" + std::to_string(sector));
        ASSERT_EQ(SetPin(sector, PinByte1, PinByte2, keyDigits), 0);
        EXPECT_EQ(issue(), 0);
        expectIssued(sector);
        const std::optional<cardsim::MifareClassic1K> card = m_reader.Card(m_dump);
        ASSERT_TRUE(card);
        const cardsim::MifareClassic1K blank = cardsim::MifareClassic1K::Blank(card->GetUid());
        for (int n = 0; n < 64; ++n) {
            if (n / 4 != sector) {
                EXPECT_EQ(block(*card, n), block(blank, n)) << n;
            }
        }
    }
}

TEST_F(WriteManageCardTest, IssuedCardIsWrittenAgainWithTheCustomerKey)
{
    ASSERT_EQ(SetPin(6, PinByte1, PinByte2, keyDigits), 0);
    ASSERT_EQ(issue(0x000102), 0);
    EXPECT_EQ(issue(0xFFFFFF), 0);
    expectIssued(6, 0xFFFFFF);
}

TEST_F(WriteManageCardTest, CardOfAnotherKeyFailsAndKeepsItsContents)
{
    // A card issued for another customer: same sector, other key digits.
    unsigned char otherDigits[6] = { 1, 1, 1, 1, 1, 1 };
    ASSERT_EQ(SetPin(6, PinByte1, PinByte2, otherDigits), 0);
    ASSERT_EQ(issue(0x0A0B0C), 0);
    const std::optional<cardsim::MifareClassic1K> before = m_reader.Card(m_dump);
    ASSERT_TRUE(before);

    ASSERT_EQ(SetPin(6, PinByte1, PinByte2, keyDigits), 0);
    EXPECT_NE(issue(), 0);
    const std::optional<cardsim::MifareClassic1K> after = m_reader.Card(m_dump);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Memory(), before->Memory());
}

TEST_F(WriteManageCardTest, SectorOutsideTheCardFailsUntouched)
{
    const auto before = m_reader.Card(m_dump);
    ASSERT_TRUE(before);
    ASSERT_EQ(SetPin(16, PinByte1, PinByte2, keyDigits), 0);
    EXPECT_NE(issue(), 0);
    EXPECT_EQ(m_reader.Card(m_dump)->Memory(), before->Memory());
}

TEST_F(WriteManageCardTest, NoCardOnTheReaderFails)
{
    ASSERT_EQ(SetPin(2, PinByte1, PinByte2, keyDigits), 0);
    ASSERT_EQ(rf_card(m_handle, 0, m_serial) & 0xFFFF, 0);
    m_reader.RemoveCard();
    EXPECT_NE(WriteManageCard(m_handle, m_unitCode, m_serial, 1, 1, 1, 1, m_identity, 1), 0);
}

// The library remembers, from one call to the next, which key opened the
// last card: in a run of issued cards, or of blank ones, every card after the
// first opens at the first try, which the line shows as fewer bytes.
TEST_F(WriteManageCardTest, TheKeyThatOpenedTheLastCardIsTriedFirstOnTheNext)
{
    ASSERT_EQ(SetPin(9, PinByte1, PinByte2, keyDigits), 0);
    auto bytesOf = [&](uint32_t cardNumber) {
        const auto [rx, tx] = m_reader.Bytes();
        EXPECT_EQ(issue(cardNumber), 0);
        const auto [rxAfter, txAfter] = m_reader.Bytes();
        return (rxAfter - rx) + (txAfter - tx);
    };
    placeBlankCard("first");
    bytesOf(0x000001); // whatever an earlier call left, a blank card is opened by the transport key
    const uint64_t issuedAfterBlank = bytesOf(0x000002);
    const uint64_t issuedAfterIssued = bytesOf(0x000003);
    EXPECT_LT(issuedAfterIssued, issuedAfterBlank) << "the customer key was not tried first";
    expectIssued(9, 0x000003);
    placeBlankCard("second");
    const uint64_t blankAfterIssued = bytesOf(0x000004);
    placeBlankCard("third");
    const uint64_t blankAfterBlank = bytesOf(0x000005);
    EXPECT_LT(blankAfterBlank, blankAfterIssued) << "the transport key was not tried first";
    expectIssued(9, 0x000005);
}

// A card lifted during the record write or the trailer write, before or
// after the card took the block, fails, and the second attempt on the same
// card succeeds; also once the card was issued already (one write each).
TEST_F(WriteManageCardTest, LiftedCardFailsAndSecondAttemptSucceeds)
{
    struct Case
    {
        bool issuedBefore;
        int writesThrough;
        const char *when;
    };
    const Case cases[] = {
        { false, 0, "before" },
        { false, 0, "after" },
        { false, 1, "before" },
        { false, 1, "after" },
        { true, 0, "before" },
        { true, 0, "after" },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "issued " << c.issuedBefore << " lift " << c.writesThrough << " " << c.when);
        placeBlankCard("lift" + std::to_string(n++));
        ASSERT_EQ(SetPin(9, PinByte1, PinByte2, keyDigits), 0);
        if (c.issuedBefore) {
            ASSERT_EQ(issue(0x111111), 0);
        }
        m_reader.Expect("fault lift " + std::to_string(c.writesThrough) + " " + c.when);
        EXPECT_NE(issue(), 0);
        m_reader.Expect("fault none");
        EXPECT_NE(rf_card(m_handle, 0, m_serial) & 0xFFFF, 0) << "the card is off the reader";
        m_reader.PlaceCard(m_dump);
        EXPECT_EQ(issue(), 0);
        expectIssued(9);
    }
}

} // namespace
