// The card layout and the order of the writes, against a card model that can
// be lifted away before any exchange.
#include "ModelCard.h"

#include "devices/rfic/CardIssue.h"

#include <gtest/gtest.h>

namespace {

using namespace rfic;

const CardSerial uid { 0xDE, 0xAD, 0xBE, 0xEF };

SectorPin pinFor(int32_t sector)
{
    SectorPin pin;
    pin.Sector = sector;
    pin.Byte1 = 0x5A;
    pin.Byte2 = 0xC3;
    pin.Digits = { 1, 2, 3, 4, 0xA, 0xF };
    return pin;
}

ManagementRecord sampleRecord()
{
    ManagementRecord r;
    r.Kind = 1;
    r.UnitCode = { 0x12, 0x34, 0x00 };
    r.CardNumber = 0xABCDEF;
    r.Version = 0x01;
    r.SubCode = 0xFF;
    r.FuncAttr = 0xAA;
    r.IdentityCode = { 0x11, 0x22, 0x33, 0x44 };
    return r;
}

TEST(CardLayout, CustomerKeyPacksDigitsThenBytesThenTheirXor)
{
    EXPECT_EQ(CustomerKey(pinFor(3)), (MifareKey { 0x12, 0x34, 0xAF, 0x5A, 0xC3, 0x12 ^ 0x34 ^ 0xAF ^ 0x5A ^ 0xC3 }));
    SectorPin high = pinFor(3);
    high.Digits = { 0x1F, 0x20, 0, 0, 0, 0 }; // only the low half of each digit counts
    EXPECT_EQ(CustomerKey(high)[0], 0xF0);
}

TEST(CardLayout, BlocksOfASector)
{
    EXPECT_EQ(RecordBlock(0), 1); // block 0 is the manufacturer's
    EXPECT_EQ(TrailerBlock(0), 3);
    EXPECT_EQ(RecordBlock(5), 20);
    EXPECT_EQ(TrailerBlock(15), 63);
    EXPECT_TRUE(IsCardSector(15));
    EXPECT_FALSE(IsCardSector(16));
    EXPECT_FALSE(IsCardSector(-1));
}

TEST(CardLayout, RecordBytesAndCheck)
{
    const CardBlock block = EncodeRecord(sampleRecord(), uid);
    const CardBlock expected { 0x01, 0x12, 0x34, 0x00, 0xAB, 0xCD, 0xEF, 0x01, 0xFF, 0xAA, 0x11, 0x22, 0x33, 0x44, 0x00,
        0x00 };
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(block[i], expected[i]) << i;
    uint8_t x = 0;
    for (int i = 0; i < 15; ++i)
        x ^= block[i];
    EXPECT_EQ(block[15], static_cast<uint8_t>(~(x ^ 0xDE ^ 0xAD ^ 0xBE ^ 0xEF)));

    const DecodedRecord decoded = DecodeRecord(block, uid);
    EXPECT_TRUE(decoded.CheckOk);
    EXPECT_EQ(decoded.Record, sampleRecord());
    // Bound to the card: the same block on another card fails the check,
    // and so does any changed byte.
    EXPECT_FALSE(DecodeRecord(block, CardSerial { 0xDE, 0xAD, 0xBE, 0xEE }).CheckOk);
    for (int i = 0; i < 16; ++i) {
        CardBlock changed = block;
        changed[i] ^= 0x40;
        EXPECT_FALSE(DecodeRecord(changed, uid).CheckOk) << i;
    }
    EXPECT_FALSE(DecodeRecord(CardBlock {}, CardSerial {}).CheckOk);
}

TEST(CardLayout, TrailerAccessBits)
{
    const CardBlock trailer = SecuredTrailer(CustomerKey(pinFor(1)));
    EXPECT_TRUE(AccessBitsValid(trailer));
    EXPECT_EQ(trailer[9], 0x69);
    for (int i = 10; i < 16; ++i)
        EXPECT_EQ(trailer[i], 0) << "key B";
    CardBlock broken = trailer;
    broken[7] ^= 0x10;
    EXPECT_FALSE(AccessBitsValid(broken));
}

// The card reads as issued: the record is in place and checks, the customer
// key opens the sector and the transport key no longer does.
void expectIssued(ModelCard &card, const SectorPin &pin)
{
    EXPECT_EQ(card.Block(RecordBlock(pin.Sector)), EncodeRecord(sampleRecord(), uid));
    EXPECT_EQ(card.SectorKeyA(pin.Sector), CustomerKey(pin));
    EXPECT_TRUE(AccessBitsValid(card.Block(TrailerBlock(pin.Sector))));
    CardSerial serial {};
    ASSERT_TRUE(card.Reselect(serial));
    EXPECT_FALSE(card.AuthenticateKeyA(TrailerBlock(pin.Sector), TransportKey));
    ASSERT_TRUE(card.Reselect(serial));
    EXPECT_TRUE(card.AuthenticateKeyA(TrailerBlock(pin.Sector), CustomerKey(pin)));
}

IssueResult issue(ModelCard &card, const SectorPin &pin, KeyOrder &order)
{
    CardSerial serial {};
    if (!card.Reselect(serial)) // the caller's rf_card
        return IssueCardLost;
    return IssueManagementCard(card, pin, sampleRecord(), serial, order);
}

// A card issued first in a run: the transport key is tried first.
IssueResult issue(ModelCard &card, const SectorPin &pin)
{
    KeyOrder order;
    return issue(card, pin, order);
}

TEST(CardIssue, BlankCardGetsRecordAndCustomerKey)
{
    for (int32_t sector : { 0, 1, 7, 15 }) {
        ModelCard card(uid);
        EXPECT_EQ(issue(card, pinFor(sector)), IssueOk) << sector;
        EXPECT_EQ(card.Writes(), 2) << sector; // record, then trailer
        expectIssued(card, pinFor(sector));
        // Other sectors keep the transport configuration.
        EXPECT_EQ(card.SectorKeyA((sector + 1) % 16), TransportKey);
    }
}

TEST(CardIssue, TheCallersGateIsAskedOnceTheSectorIsOpenAndBeforeAnyWrite)
{
    for (const bool issuedBefore : { false, true }) {
        ModelCard card(uid);
        if (issuedBefore) {
            ASSERT_EQ(issue(card, pinFor(3)), IssueOk);
        }
        const ModelCard before = card;
        const int writesBefore = card.Writes();
        CardSerial serial {};
        ASSERT_TRUE(card.Reselect(serial));
        KeyOrder order;
        int asked = 0;
        // A gate that says no: the card stays as it was.
        EXPECT_EQ(IssueManagementCard(card, pinFor(3), sampleRecord(), serial, order,
                      [&] {
                          ++asked;
                          EXPECT_EQ(card.Writes(), writesBefore) << "asked after a write";
                          return false;
                      }),
            IssueStopped);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(card.Writes(), writesBefore);
        EXPECT_EQ(card.Block(RecordBlock(3)), before.Block(RecordBlock(3)));
        EXPECT_EQ(card.Block(TrailerBlock(3)), before.Block(TrailerBlock(3)));
        // One that says yes: issued as without a gate.
        ASSERT_TRUE(card.Reselect(serial));
        EXPECT_EQ(IssueManagementCard(card, pinFor(3), sampleRecord(), serial, order, [] { return true; }), IssueOk);
        expectIssued(card, pinFor(3));
    }
    // A card that neither key opens never gets as far as the gate.
    ModelCard foreign(uid);
    ASSERT_EQ(issue(foreign, pinFor(3)), IssueOk);
    SectorPin otherCustomer = pinFor(3);
    otherCustomer.Digits = { 9, 9, 9, 9, 9, 9 };
    CardSerial serial {};
    ASSERT_TRUE(foreign.Reselect(serial));
    KeyOrder order;
    bool asked = false;
    EXPECT_EQ(IssueManagementCard(foreign, otherCustomer, sampleRecord(), serial, order,
                  [&] {
                      asked = true;
                      return true;
                  }),
        IssueWrongKey);
    EXPECT_FALSE(asked);
}

TEST(CardIssue, IssuedCardIsWrittenAgainWithTheCustomerKey)
{
    ModelCard card(uid);
    ASSERT_EQ(issue(card, pinFor(4)), IssueOk);
    const int writesBefore = card.Writes();
    EXPECT_EQ(issue(card, pinFor(4)), IssueOk);
    EXPECT_EQ(card.Writes(), writesBefore + 1); // the record only: the trailer is left as it is
    expectIssued(card, pinFor(4));
}

// What one issue exchanges with the card in each situation of a run: only
// what the issue wrote is read back, and the key that opened the last card
// is tried first.
TEST(CardIssue, ExchangesInEachCardSituation)
{
    struct Case
    {
        const char *name;
        bool issuedBefore;
        bool customerFirst;
        int exchanges, writes, reads; // the caller's selection included
    };
    const Case cases[] = {
        { "blank card, first of a run", false, false, 6, 2, 2 },
        { "issued card in a run of issued cards", true, true, 4, 1, 1 },
        { "issued card after a blank one", true, false, 6, 1, 1 },
        { "blank card after an issued one", false, true, 8, 2, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelCard card(uid);
        if (c.issuedBefore) {
            ASSERT_EQ(issue(card, pinFor(5)), IssueOk);
        }
        const int exchanges = card.Exchanges(), writes = card.Writes(), reads = card.Reads();
        KeyOrder order { c.customerFirst };
        ASSERT_EQ(issue(card, pinFor(5), order), IssueOk);
        EXPECT_EQ(card.Exchanges() - exchanges, c.exchanges);
        EXPECT_EQ(card.Writes() - writes, c.writes);
        EXPECT_EQ(card.Reads() - reads, c.reads);
        expectIssued(card, pinFor(5));
    }
}

TEST(CardIssue, CardOfAnotherKeyIsRefusedUntouched)
{
    ModelCard card(uid);
    const MifareKey other { 1, 2, 3, 4, 5, 6 };
    card.SetSectorKeyA(4, other);
    const CardBlock before = card.Block(RecordBlock(4));
    EXPECT_EQ(issue(card, pinFor(4)), IssueWrongKey);
    EXPECT_EQ(card.Writes(), 0);
    EXPECT_EQ(card.Block(RecordBlock(4)), before);
    EXPECT_EQ(card.SectorKeyA(4), other);
}

// A card of another key that leaves the reader at either key try, or at
// the re-selection before or after the second, is a lost card: the operator
// is told to lay it down again, not that it is another customer's.
TEST(CardIssue, ACardLiftedDuringTheKeyTriesIsLostNotOfAnotherKey)
{
    const MifareKey other { 1, 2, 3, 4, 5, 6 };
    struct Case
    {
        const char *name;
        int liftAfter; // the exchange after the caller's selection that finds the card gone; -1 none
        IssueResult expected;
    };
    const Case cases[] = {
        { "stays on the reader", -1, IssueWrongKey },
        { "lifted at the first key", 1, IssueCardLost },
        { "lifted at the re-selection between the keys", 2, IssueCardLost },
        { "lifted at the second key", 3, IssueCardLost },
        { "lifted at the re-selection after the second key", 4, IssueCardLost },
    };
    for (bool customerFirst : { false, true }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", customer key first " << customerFirst);
            ModelCard card(uid);
            card.SetSectorKeyA(4, other);
            if (c.liftAfter >= 0)
                card.LiftAfter(c.liftAfter, ModelCard::LiftMode::BeforeExchange);
            KeyOrder order { customerFirst };
            EXPECT_EQ(issue(card, pinFor(4), order), c.expected);
            EXPECT_EQ(card.Writes(), 0);
            EXPECT_EQ(order.CustomerKeyFirst, customerFirst) << "no key opened it";
        }
    }
}

TEST(CardIssue, SectorOutsideTheCardWritesNothing)
{
    for (int32_t sector : { -1, 16, 123 }) {
        ModelCard card(uid);
        EXPECT_EQ(issue(card, pinFor(sector)), IssueBadArgument);
        EXPECT_EQ(card.Exchanges(), 1) << "only the caller's selection";
    }
}

TEST(CardIssue, AnotherCardLaidDownMidwayIsNotWritten)
{
    // The serial the caller found is not the one on the reader now.
    ModelCard card(uid);
    card.SetSectorKeyA(2, CustomerKey(pinFor(2)));
    const CardSerial other { 1, 2, 3, 4 };
    KeyOrder order;
    EXPECT_EQ(IssueManagementCard(card, pinFor(2), sampleRecord(), other, order), IssueCardLost);
    EXPECT_EQ(card.Writes(), 0);
}

// A card lifted before any exchange of an issue, the last write reaching the
// card or not, is refused, and a second attempt on the same card succeeds,
// from a blank card and from one already issued.
TEST(CardIssue, LiftAtEveryStepThenSecondAttemptSucceeds)
{
    for (bool customerFirst : { false, true }) {
        for (bool issuedBefore : { false, true }) {
            for (auto mode : { ModelCard::LiftMode::BeforeExchange, ModelCard::LiftMode::AnswerLost }) {
                ModelCard reference(uid);
                KeyOrder referenceOrder { customerFirst };
                if (issuedBefore)
                    issue(reference, pinFor(6), referenceOrder);
                referenceOrder.CustomerKeyFirst = customerFirst;
                const int start = reference.Exchanges();
                issue(reference, pinFor(6), referenceOrder);
                const int total = reference.Exchanges() - start;
                ASSERT_GE(total, 4);
                for (int k = 0; k < total; ++k) {
                    SCOPED_TRACE(testing::Message() << "customer first " << customerFirst << " issued " << issuedBefore
                                                    << " mode " << int(mode) << " lift " << k);
                    ModelCard card(uid);
                    KeyOrder order { customerFirst };
                    if (issuedBefore) {
                        ASSERT_EQ(issue(card, pinFor(6), order), IssueOk);
                        order.CustomerKeyFirst = customerFirst;
                    }
                    card.LiftAfter(k, mode);
                    EXPECT_NE(issue(card, pinFor(6), order), IssueOk);
                    EXPECT_TRUE(AccessBitsValid(card.Block(TrailerBlock(6))));
                    card.LayBack();
                    EXPECT_EQ(issue(card, pinFor(6), order), IssueOk);
                    expectIssued(card, pinFor(6));
                }
            }
        }
    }
}

// A card laid again after a write that stopped anywhere reads as holding
// the record exactly when its record block took it, under either key; a
// card lifted during the read tells nothing, one of another key holds none
// of ours.
TEST(CardRead, WhatACardLaidAgainHoldsAfterALiftAtEveryStep)
{
    ModelCard reference(uid);
    const int total = (issue(reference, pinFor(6)), reference.Exchanges());
    const CardBlock written = EncodeRecord(sampleRecord(), uid);
    for (auto mode : { ModelCard::LiftMode::BeforeExchange, ModelCard::LiftMode::AnswerLost }) {
        for (int k = 0; k < total; ++k) {
            for (bool customerFirst : { false, true }) {
                SCOPED_TRACE(
                    testing::Message() << "mode " << int(mode) << " lift " << k << " customer first " << customerFirst);
                ModelCard card(uid);
                card.LiftAfter(k, mode);
                EXPECT_NE(issue(card, pinFor(6)), IssueOk);
                card.LayBack();
                CardSerial serial {};
                ASSERT_TRUE(card.Reselect(serial));
                KeyOrder order { customerFirst };
                ManagementRecord read;
                const RecordSeen seen = ReadManagementRecord(card, pinFor(6), uid, order, read);
                const bool tookRecord = card.Block(RecordBlock(6)) == written;
                EXPECT_EQ(seen, tookRecord ? RecordSeen::Record : RecordSeen::NoRecord);
                if (tookRecord) {
                    EXPECT_EQ(read, sampleRecord());
                }
            }
        }
    }

    ModelCard issued(uid);
    ASSERT_EQ(issue(issued, pinFor(6)), IssueOk);
    CardSerial serial {};
    ASSERT_TRUE(issued.Reselect(serial));
    issued.LiftAfter(0, ModelCard::LiftMode::BeforeExchange);
    KeyOrder order;
    ManagementRecord read;
    EXPECT_EQ(ReadManagementRecord(issued, pinFor(6), uid, order, read), RecordSeen::Unreadable);

    ModelCard other(uid);
    other.SetSectorKeyA(6, MifareKey { 1, 2, 3, 4, 5, 6 });
    ASSERT_TRUE(other.Reselect(serial));
    EXPECT_EQ(ReadManagementRecord(other, pinFor(6), uid, order, read), RecordSeen::NoRecord);
}

TEST(CardIssue, KeyThatOpenedTheLastCardIsTriedFirst)
{
    KeyOrder order;
    ModelCard first(uid);
    ASSERT_EQ(issue(first, pinFor(2), order), IssueOk);
    EXPECT_FALSE(order.CustomerKeyFirst); // a blank card: the transport key opened it
    const int blankExchanges = first.Exchanges();
    ASSERT_EQ(issue(first, pinFor(2), order), IssueOk); // now the customer key opens it
    EXPECT_TRUE(order.CustomerKeyFirst);
    ModelCard second(uid);
    ASSERT_EQ(issue(second, pinFor(2), order), IssueOk);
    EXPECT_FALSE(order.CustomerKeyFirst);
    EXPECT_EQ(second.Exchanges(), blankExchanges + 2) << "one failed authentication and a re-selection";
    ModelCard third(uid);
    ASSERT_EQ(issue(third, pinFor(2), order), IssueOk);
    EXPECT_EQ(third.Exchanges(), blankExchanges);
    expectIssued(second, pinFor(2));
    expectIssued(third, pinFor(2));
}

TEST(CardIssue, CardThatDoesNotReadBackAsWrittenFails)
{
    // A card that acknowledges writes to the record block and keeps the old
    // data: the read-back catches it.
    class ForgetfulCard : public rfic::CardAccess
    {
    public:
        ModelCard card { uid };
        bool Reselect(CardSerial &s) override { return card.Reselect(s); }
        bool AuthenticateKeyA(int b, const MifareKey &k) override { return card.AuthenticateKeyA(b, k); }
        bool Read(int b, CardBlock &d) override { return card.Read(b, d); }
        bool Write(int b, const CardBlock &d) override { return b % 4 == 3 ? card.Write(b, d) : true; }
    } forgetful;
    CardSerial serial {};
    ASSERT_TRUE(forgetful.Reselect(serial));
    KeyOrder order;
    EXPECT_EQ(IssueManagementCard(forgetful, pinFor(3), sampleRecord(), serial, order), IssueMismatch);
}

} // namespace

namespace {

// A card that takes every write and answers one block's read badly: not at
// all, or with one byte changed.
class MisreadingCard : public rfic::CardAccess
{
public:
    ModelCard card { uid };
    int Block = -1;
    int ChangedByte = -1; // -1: the read fails
    bool Reselect(CardSerial &s) override { return card.Reselect(s); }
    bool AuthenticateKeyA(int b, const MifareKey &k) override { return card.AuthenticateKeyA(b, k); }
    bool Write(int b, const CardBlock &d) override { return card.Write(b, d); }
    bool Read(int b, CardBlock &d) override
    {
        if (b == Block && ChangedByte < 0)
            return false;
        if (!card.Read(b, d))
            return false;
        if (b == Block)
            d[ChangedByte] ^= 0x01;
        return true;
    }
};

IssueResult issueMisread(int block, int changedByte)
{
    MisreadingCard misreading;
    misreading.Block = block;
    misreading.ChangedByte = changedByte;
    CardSerial serial {};
    if (!misreading.Reselect(serial))
        return IssueCardLost;
    KeyOrder order;
    return IssueManagementCard(misreading, pinFor(3), sampleRecord(), serial, order);
}

} // namespace

TEST(CardIssue, AReadBackThatFailsIsAReadFailure)
{
    EXPECT_EQ(issueMisread(RecordBlock(3), -1), IssueReadFailed);
    EXPECT_EQ(issueMisread(TrailerBlock(3), -1), IssueReadFailed);
}

TEST(CardIssue, ARecordOrTrailerThatReadsBackChangedInAnyByteIsAMismatch)
{
    for (int byte = 0; byte < 16; ++byte)
        EXPECT_EQ(issueMisread(RecordBlock(3), byte), IssueMismatch) << "record byte " << byte;
    // What the trailer shows of itself: the access bits and the byte beside them.
    for (int byte = 6; byte < 10; ++byte)
        EXPECT_EQ(issueMisread(TrailerBlock(3), byte), IssueMismatch) << "trailer byte " << byte;
}
