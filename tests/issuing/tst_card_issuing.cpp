// One card issue on the recording stand-in of the device libraries, with
// limits short enough to pass in a test: what a reader or card library that
// does not answer in time comes to.
#include "FakeDevices.h"
#include "JournalTestCard.h"

#include "issuing/CardIssuing.h"
#include "issuing/ContinuousStation.h"
#include "platform/ado/OdbcConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr TReaderLimits Short { 100ms, 100ms, 100ms };

// Until done() holds; false when it did not within 10 s.
template <typename Done> bool waitFor(Done done)
{
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TIssueRequest cardOnReader(int32_t cardNumber)
{
    TIssueRequest request;
    request.ReaderHandle = 7;
    request.Port = 2;
    request.Card.CardNo = cardNumber;
    return request;
}

TEST(CardIssuingLimits, APortThatOpensAfterItsLimitIsClosedAtOnce)
{
    FakeDevices fake;
    HeldWrite slowOpen;
    fake.DuringInit = slowOpen.Hook();
    fake.InitResult = 1; // the first handle there is
    std::atomic<int> exits { 0 };
    fake.AfterExit = [&] { ++exits; };
    TCardIssuing issuing(fake, Short);
    EXPECT_EQ(issuing.OpenReader(2, 115200), 0);
    EXPECT_TRUE(slowOpen.Writing);
    slowOpen.Released = true;
    ASSERT_TRUE(waitFor([&] { return exits == 1; })) << "the late handle was never closed";
    EXPECT_EQ(fake.Exits, std::vector<int32_t> { fake.InitResult });

    // One that opens in time, once the reader is done with the late one,
    // is the caller's, left open.
    fake.DuringInit = nullptr;
    int32_t handle = 0;
    ASSERT_TRUE(waitFor([&] { return (handle = issuing.OpenReader(2, 115200)) != 0; }));
    EXPECT_EQ(handle, fake.InitResult);
    EXPECT_EQ(exits, 1);
}

// A search given up at its limit writes nothing; the reader, still busy
// with it, is not given the next card until it has answered.
TEST(CardIssuingLimits, ASearchPastItsLimitWritesNothingAndHoldsTheNextCardBackUntilTheReaderAnswers)
{
    FakeDevices fake;
    HeldWrite slowSearch;
    fake.DuringCard = slowSearch.Hook();
    TCardIssuing issuing(fake, Short);
    const TIssueOutcome silent = issuing.Issue(cardOnReader(1), nullptr, {});
    EXPECT_EQ(silent.Result, TIssueResult::ReaderSilent);
    EXPECT_EQ(silent.Message, QStringLiteral("读卡器没有应答，未写卡"));
    EXPECT_FALSE(silent.WriteUnknown);

    const TIssueOutcome stillBusy = issuing.Issue(cardOnReader(2), nullptr, {});
    EXPECT_EQ(stillBusy.Result, TIssueResult::ReaderSilent);
    EXPECT_EQ(stillBusy.Message, QStringLiteral("读卡器仍未应答，未写卡"));

    slowSearch.Released = true;
    TIssueOutcome next;
    ASSERT_TRUE(waitFor([&] {
        next = issuing.Issue(cardOnReader(3), nullptr, {});
        return next.Result != TIssueResult::ReaderSilent;
    }));
    EXPECT_EQ(next.Result, TIssueResult::Written);
    ASSERT_EQ(fake.Writes.size(), 1u);
    EXPECT_EQ(fake.Writes[0].CardNo, 3);
    EXPECT_EQ(fake.Cards.size(), 2u) << "the busy reader was asked again";
}

// The stand-in reader and an embedded journal of the test's own, whose
// calls have 200 ms.
class OnAJournal : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
    const QString connection = TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db")));
    TBoundedJournal journal { connection, 200ms };
    FakeDevices fake;
};

// A write given up at its limit after the card library was let through
// may have reached the card: the number stays the card's, pending, until
// the card is read again.
TEST_F(OnAJournal, AWritePastItsLimitKeepsTheNumberPending)
{
    HeldWrite slowWrite;
    fake.DuringWrite = slowWrite.Hook();
    TCardIssuing issuing(fake, Short);
    const TIssueOutcome outcome = issuing.Issue(cardOnReader(0x102), &journal, {});
    slowWrite.Released = true;
    EXPECT_TRUE(slowWrite.Writing);
    EXPECT_EQ(outcome.Result, TIssueResult::ReaderSilent);
    EXPECT_TRUE(outcome.WriteUnknown);
    EXPECT_EQ(outcome.Message, QStringLiteral("读卡器没有应答。") + UnknownWriteText(0x102));
    const std::vector<TJournalRow> rows = TCardJournal(connection).Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, QStringLiteral("pending"));
    EXPECT_EQ(rows[0].Card.CardNumber, 0x102);
    // Another card on the number is not written.
    ASSERT_TRUE(waitFor([&] { return !issuing.Busy(); }));
    fake.DuringWrite = nullptr;
    fake.Serial = { 1, 2, 3, 4 };
    TIssueOutcome other;
    ASSERT_TRUE(waitFor([&] {
        other = issuing.Issue(cardOnReader(0x102), &journal, {});
        return other.Result != TIssueResult::ReaderSilent;
    }));
    EXPECT_EQ(other.Result, TIssueResult::Declined);
    ASSERT_TRUE(other.LastQuestion.has_value());
    EXPECT_EQ(other.LastQuestion->Kind, TIssueQuestion::TKind::NumberTaken);
}

// In continuous issuing, a card written whose result the journal does not
// take in time is told as such: written, its row still pending then.
TEST_F(OnAJournal, AContinuousRunsCardWrittenThatTheJournalDidNotRecordIsToldSo)
{
    // Another station holds the file's write lock from the card's write on.
    AnotherStationsLock other;
    fake.DuringWrite = [&] { other.Take(connection); };
    TReaderStation station(fake, cardOnReader(0), &journal);
    const TCardOnReader seen = station.Look();
    ASSERT_EQ(seen.Kind, TCardOnReader::TKind::Card);
    const TStationIssue issued = station.Issue(0x20304, seen.Serial);
    const std::vector<TJournalRow> rows = TCardJournal(connection).Rows();
    other.Release();
    EXPECT_EQ(issued.Result, TStationIssue::TResult::WrittenUnrecorded);
    EXPECT_TRUE(issued.Message.startsWith(QStringLiteral("发卡记录未能更新"))) << issued.Message.toStdString();
    ASSERT_EQ(fake.Writes.size(), 1u);
    EXPECT_EQ(fake.Writes[0].CardNo, 0x20304);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, QStringLiteral("pending"));
}

} // namespace
