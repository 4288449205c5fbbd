// The journal's logic on the embedded SQLite file: the schema, reservations
// and their outcomes, replacement, what a crash leaves, and the listings.
#include "JournalTestCard.h"

#include "journal/Journal.h"
#include "journal/JournalListing.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

using TOutcome = TJournalReservation::TOutcome;

// Checks the journal's rules against a real SQLite file, which each test gets in a new temporary
// folder. A test opens one or more journals on that file, each standing for a station, and takes a
// card through Reserve, ReserveReplacing when the number or card is already held, and then Finish,
// FinishUnknown or Resolve. The stations share nothing but the file, so what one learns of another
// comes from the rows, which summary and Rows read back newest first. The tests outside the
// fixture cover settings, question texts and listings without opening a database.
class EmbeddedJournal : public ::testing::Test
{
protected:
    // A fatal failure here keeps googletest from running the test body, so no test goes on with a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Only names the path. The file must not exist yet, because the first test checks that the
    // journal creates it.
    QString file() const { return m_dir.filePath(QStringLiteral("journal.db")); }
    QString connectionString() const { return TCardJournal::EmbeddedConnectionString(file()); }

    // Rows and statuses, newest first, as "card number/serial/status".
    std::vector<std::string> summary()
    {
        // A journal of its own, so the summary shows what is in the file and not what the
        // connection under test may still hold back.
        TCardJournal reader(connectionString());
        std::vector<std::string> out;
        // Serial and status go in through one arg call, which fills both places in one pass. A
        // percent sign inside a serial is then not taken for a place to fill.
        for (const TJournalRow &row : reader.Rows())
            out.push_back(
                QStringLiteral("%1/%2/%3").arg(row.Card.CardNumber).arg(row.Card.Serial, row.Status).toStdString());
        return out;
    }

    // Belongs to the fixture, so it outlives the journals a test body opens and removes the folder
    // with the database after them.
    QTemporaryDir m_dir;
};

TEST_F(EmbeddedJournal, FirstUseCreatesTheSchemaAndAnIssuedCardIsRecordedWhole)
{
    EXPECT_FALSE(QFile::exists(file()));
    TCardJournal journal(connectionString());
    // Taken before Reserve, because the time checked further down is the one the row got when it
    // was reserved.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const TJournalReservation r = journal.Reserve(TestCard(258));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    EXPECT_TRUE(QFile::exists(file()));
    // The row is in the journal before the card's result is known. A station that stops in between
    // leaves this trace.
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("pending"));
    // Finish answers with an empty string when the result was recorded, otherwise with the text of
    // what went wrong.
    EXPECT_EQ(journal.Finish(r, 0), QString());

    const std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 1u);
    const TJournalRow &row = rows[0];
    EXPECT_EQ(row.Status, QStringLiteral("issued"));
    EXPECT_EQ(row.LibraryStatus, 0);
    const QDateTime written = QDateTime::fromString(row.Time, Qt::ISODateWithMs);
    EXPECT_TRUE(written.isValid()) << row.Time.toStdString();
    EXPECT_EQ(written.timeSpec(), Qt::UTC);
    // The times are compared in milliseconds, so one millisecond of slack keeps rounding of the
    // stored text from failing the test.
    EXPECT_GE(written, before.addMSecs(-1));
    EXPECT_LE(written, QDateTime::currentDateTimeUtc());
    const TJournalCard expected = TestCard(258);
    EXPECT_EQ(row.Card.Station, expected.Station);
    EXPECT_EQ(row.Card.Operator, expected.Operator);
    EXPECT_EQ(row.Card.Port, 2);
    EXPECT_EQ(row.Card.Serial, expected.Serial);
    EXPECT_EQ(row.Card.Sector, 3);
    EXPECT_EQ(row.Card.UnitCode, expected.UnitCode);
    EXPECT_EQ(row.Card.CardNumber, 258);
    EXPECT_EQ(row.Card.Version, QStringLiteral("01"));
    EXPECT_EQ(row.Card.SubCode, QStringLiteral("FF"));
    EXPECT_EQ(row.Card.FuncAttr, QStringLiteral("AA"));
    EXPECT_EQ(row.Card.IdentityCode, expected.IdentityCode);

    // A second journal on the file finds the schema there.
    TCardJournal again(connectionString());
    // Opening an existing journal must neither fail on the tables already there nor lose their
    // rows.
    EXPECT_EQ(again.Rows().size(), 1u);
}

// Walks through the question: Reserve reports the holder without writing, and only
// ReserveReplacing, given that same holder, sets the old row aside and adds the new one.
TEST_F(EmbeddedJournal, AnotherCardOnTheNumberIsAQuestionAndAgreeingReplacesIt)
{
    TCardJournal journal(connectionString());
    const TJournalReservation first = journal.Reserve(TestCard(7, QStringLiteral("11 11 11 11")));
    ASSERT_EQ(journal.Finish(first, 0), QString());

    const TJournalCard second = TestCard(7, QStringLiteral("22 22 22 22"));
    const TJournalReservation asked = journal.Reserve(second);
    // Number 7 has an issued row for another serial, so the outcome is a question. Holder carries
    // what the operator is shown and what ReserveReplacing needs afterwards.
    ASSERT_EQ(asked.Outcome, TOutcome::Taken);
    EXPECT_EQ(asked.Holder.Serial, QStringLiteral("11 11 11 11"));
    EXPECT_EQ(asked.Holder.Status, QStringLiteral("issued"));
    EXPECT_EQ(journal.Rows().size(), 1u); // asking recorded nothing

    // The same number under another unit code is another card.
    TJournalCard otherUnit = TestCard(7, QStringLiteral("33 33 33 33"));
    // A number is unique only together with its unit code, so 7 under 00 02 is free while 7 under
    // 00 01 is held.
    otherUnit.UnitCode = QStringLiteral("00 02");
    EXPECT_EQ(journal.Reserve(otherUnit).Outcome, TOutcome::Reserved);

    const TJournalReservation replacing = journal.ReserveReplacing(second, asked.Holder);
    ASSERT_EQ(replacing.Outcome, TOutcome::Reserved) << replacing.Error.toStdString();
    EXPECT_EQ(journal.Finish(replacing, 0), QString());
    const std::vector<TJournalRow> rows = journal.Rows(7);
    // Rows filters by card number alone, so the row of the other unit code is among the three.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(summary(),
        (std::vector<std::string> { "7/22 22 22 22/issued", "7/33 33 33 33/pending", "7/11 11 11 11/replaced" }));
    // The new row names the one it replaced by id. rows[1], under the other unit code, lies
    // between them and is no part of the chain.
    EXPECT_EQ(rows[0].Replaces, rows[2].Id);
}

TEST_F(EmbeddedJournal, AHolderReplacedWhileTheOperatorWasAskedIsAskedAbout)
{
    TCardJournal journal(connectionString());
    TCardJournal otherStation(connectionString());
    // Finish also returns an empty string for a reservation that failed, so this line alone does
    // not prove that the row exists. The Taken outcome below does.
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(3, QStringLiteral("AA AA AA AA"))), 0), QString());
    const TJournalReservation asked = journal.Reserve(TestCard(3, QStringLiteral("BB BB BB BB")));
    ASSERT_EQ(asked.Outcome, TOutcome::Taken);
    // Meanwhile another station gives the number to a third card.
    const TJournalReservation other = otherStation.Reserve(TestCard(3, QStringLiteral("CC CC CC CC")));
    ASSERT_EQ(other.Outcome, TOutcome::Taken);
    ASSERT_EQ(
        otherStation.Finish(otherStation.ReserveReplacing(TestCard(3, QStringLiteral("CC CC CC CC")), other.Holder), 0),
        QString());
    // The operator's Yes was about card AA: the new holder is another question.
    const TJournalReservation late = journal.ReserveReplacing(TestCard(3, QStringLiteral("BB BB BB BB")), asked.Holder);
    // The agreed holder AA is no longer the live row. ReserveReplacing compares before it replaces
    // and comes back with the present holder, CC, so an agreement is never applied to a card the
    // operator was not shown.
    ASSERT_EQ(late.Outcome, TOutcome::Taken);
    EXPECT_EQ(late.Holder.Serial, QStringLiteral("CC CC CC CC"));
    // No row for BB: an attempt that ends in a question leaves nothing behind.
    EXPECT_EQ(summary(), (std::vector<std::string> { "3/CC CC CC CC/issued", "3/AA AA AA AA/replaced" }));
}

// The operator was asked about a card still being written at another
// station; its write ended meanwhile. Issued, it is replaced as agreed;
// failed, the number is free and the new row replaces nothing.
TEST_F(EmbeddedJournal, AHolderWhoseWriteEndedWhileTheOperatorWasAskedIsReplacedOnlyIfIssued)
{
    for (const int32_t result : { 0, -4 }) {
        SCOPED_TRACE(result);
        // Gives 20 for the result 0 and 24 for -4, so the second pass does not meet the rows of
        // the first in the same file.
        const int32_t number = 20 - result;
        TCardJournal journal(connectionString());
        TCardJournal otherStation(connectionString());
        const TJournalReservation writing = otherStation.Reserve(TestCard(number, QStringLiteral("AA AA AA AA")));
        ASSERT_EQ(writing.Outcome, TOutcome::Reserved);
        // The serial ends in the number, BB BB BB 20 and then BB BB BB 24. With one serial for
        // both, the second pass would find the card already issued under 20 and get Holds instead
        // of Taken.
        const TJournalCard card = TestCard(number, QStringLiteral("BB BB BB %1").arg(number));
        const TJournalReservation asked = journal.Reserve(card);
        ASSERT_EQ(asked.Outcome, TOutcome::Taken);
        EXPECT_EQ(asked.Holder.Status, QStringLiteral("pending"));
        // Changes the holder's status after the question was asked. The id in asked.Holder still
        // fits, but its pending status is out of date.
        ASSERT_EQ(otherStation.Finish(writing, result), QString());

        // Both passes end in Reserved, for different reasons: the agreed row is still the live
        // one, or it failed and the number is free.
        const TJournalReservation r = journal.ReserveReplacing(card, asked.Holder);
        ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
        ASSERT_EQ(journal.Finish(r, 0), QString());
        const std::vector<TJournalRow> rows = journal.Rows(number);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Status, QStringLiteral("issued"));
        EXPECT_EQ(rows[1].Status, result == 0 ? QStringLiteral("replaced") : QStringLiteral("failed"));
        // The link is set only when a row was really set aside. A failed row never gave its number
        // to a card, so the new row has nothing to name.
        EXPECT_EQ(rows[0].Replaces, result == 0 ? writing.Id : QString());
    }
}

// A card laid again for a number another card holds: the operator agreed
// to renumber it, the journal then finds the number taken. The card keeps
// its row, on this station and on the others, and the file stays free for
// them to write.
TEST_F(EmbeddedJournal, ARenumberingToATakenNumberLeavesTheCardAsItWas)
{
    // With a short wait for the lock, a transaction left open by the refused renumbering would
    // make the other station's Reserve below fail quickly instead of holding up the test.
    const QString shortWait = TCardJournal::EmbeddedConnectionString(file(), 100);
    TCardJournal journal(shortWait);
    TCardJournal otherStation(shortWait);
    const TJournalCard renumbered = TestCard(2, QStringLiteral("AA AA AA AA"));
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1, renumbered.Serial)), 0), QString());
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(2, QStringLiteral("CC CC CC CC"))), 0), QString());

    const TJournalReservation asked = journal.Reserve(renumbered);
    // Card AA already has number 1 and asks for 2, which CC has. Both rules are hit, and the
    // card's own row is reported first.
    ASSERT_EQ(asked.Outcome, TOutcome::Holds);
    const TJournalReservation taken = journal.ReserveReplacing(renumbered, asked.Holder);
    // Agreeing to give up number 1 does not cover taking 2 from CC, so a second question follows.
    // Whatever was done to AA's row on the way must be undone, as the next checks show.
    ASSERT_EQ(taken.Outcome, TOutcome::Taken) << taken.Error.toStdString();
    EXPECT_EQ(taken.Holder.Serial, QStringLiteral("CC CC CC CC"));

    EXPECT_EQ(journal.Rows(1).at(0).Status, QStringLiteral("issued"));
    // Succeeds only if the refused attempt has given up the file's write lock.
    const TJournalReservation elsewhere = otherStation.Reserve(TestCard(3, QStringLiteral("DD DD DD DD")));
    EXPECT_EQ(elsewhere.Outcome, TOutcome::Reserved) << elsewhere.Error.toStdString();
    EXPECT_EQ(summary(),
        (std::vector<std::string> { "3/DD DD DD DD/pending", "2/CC CC CC CC/issued", "1/AA AA AA AA/issued" }));
}

// The result of a write changes only a row still pending: one that another
// station replaced while this one wrote its card stays replaced, with the
// library's answer beside it.
TEST_F(EmbeddedJournal, AResultLeavesARowReplacedMeanwhileReplaced)
{
    TCardJournal journal(connectionString());
    TCardJournal otherStation(connectionString());
    const TJournalReservation writing = journal.Reserve(TestCard(4, QStringLiteral("AA AA AA AA")));
    ASSERT_EQ(writing.Outcome, TOutcome::Reserved);
    const TJournalCard other = TestCard(4, QStringLiteral("BB BB BB BB"));
    const TJournalReservation asked = otherStation.Reserve(other);
    ASSERT_EQ(asked.Outcome, TOutcome::Taken);
    // The other station replaces a row that is still pending, so the first station's result
    // arrives for a row that no longer counts.
    ASSERT_EQ(otherStation.Finish(otherStation.ReserveReplacing(other, asked.Holder), 0), QString());

    // The same reservation is finished twice, as a success and as a failure. Neither may bring the
    // row back to life or touch BB's, yet each leaves its library status in the replaced row.
    for (int32_t result : { 0, -5 }) {
        EXPECT_EQ(journal.Finish(writing, result), QString());
        EXPECT_EQ(summary(), (std::vector<std::string> { "4/BB BB BB BB/issued", "4/AA AA AA AA/replaced" }));
        EXPECT_EQ(journal.Rows(4).at(1).LibraryStatus, result);
    }
}

TEST_F(EmbeddedJournal, TheSameCardAgainAsksNothingAndAFailedWriteReleasesTheNumber)
{
    TCardJournal journal(connectionString());
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(9)), 0), QString());
    const TJournalReservation again = journal.Reserve(TestCard(9));
    // Same serial, same number and an issued row: there is nothing to ask, so the old row is set
    // aside at once and a new one reserved.
    ASSERT_EQ(again.Outcome, TOutcome::Reserved);
    EXPECT_EQ(journal.Finish(again, 0), QString());
    EXPECT_EQ(summary(), (std::vector<std::string> { "9/DE AD BE EF/issued", "9/DE AD BE EF/replaced" }));

    // A write the library refused: the row says so, the number is free.
    const TJournalReservation refused = journal.Reserve(TestCard(10, QStringLiteral("55 55 55 55")));
    // The empty string only says that the refusal was recorded. That the write itself failed is
    // seen in the row's status and library status.
    EXPECT_EQ(journal.Finish(refused, -4), QString());
    EXPECT_EQ(journal.Rows(10).at(0).Status, QStringLiteral("failed"));
    EXPECT_EQ(journal.Rows(10).at(0).LibraryStatus, -4);
    // Failed rows do not hold a number, so another card gets 10 without a question.
    EXPECT_EQ(journal.Reserve(TestCard(10, QStringLiteral("33 33 33 33"))).Outcome, TOutcome::Reserved);

    // A replacement whose write failed gives the number back to the card set aside.
    const TJournalReservation asked = journal.Reserve(TestCard(9, QStringLiteral("44 44 44 44")));
    ASSERT_EQ(asked.Outcome, TOutcome::Taken);
    const TJournalReservation replacing
        = journal.ReserveReplacing(TestCard(9, QStringLiteral("44 44 44 44")), asked.Holder);
    ASSERT_EQ(replacing.Outcome, TOutcome::Reserved);
    // A positive result counts as a failure just as -4 does; of the results finished in these
    // tests, only 0 issues a card.
    EXPECT_EQ(journal.Finish(replacing, 1), QString());
    const std::vector<TJournalRow> rows = journal.Rows(9);
    EXPECT_EQ(rows.at(0).Status, QStringLiteral("failed"));
    // When the replacement was reserved, this row became replaced; the failed result turns it back
    // into issued. Without that, number 9 would belong to no card although the old card still
    // carries it.
    EXPECT_EQ(rows.at(1).Status, QStringLiteral("issued"));
    EXPECT_EQ(rows.at(1).Id, asked.Holder.Id);
}

TEST_F(EmbeddedJournal, AStationThatEndedBetweenReservationAndResultLeavesAPendingRow)
{
    {
        // Going out of scope without Finish stands for a station that stopped in mid-write.
        // Closing the journal must not settle the row.
        TCardJournal crashed(connectionString());
        ASSERT_EQ(crashed.Reserve(TestCard(5, QStringLiteral("55 55 55 55"))).Outcome, TOutcome::Reserved);
    }
    TCardJournal journal(connectionString());
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("pending"));
    EXPECT_NE(JournalTable(journal.Rows()).indexOf(QStringLiteral("pending")), -1);
    // Another card must ask; the card that was on the reader takes it over.
    const TJournalReservation other = journal.Reserve(TestCard(5));
    // A pending row holds its number like an issued one, because the card may have been written
    // before the station stopped.
    EXPECT_EQ(other.Outcome, TOutcome::Taken);
    EXPECT_EQ(other.Holder.Status, QStringLiteral("pending"));
    // The card that was on the reader is read before anything else.
    const TJournalReservation again = journal.Reserve(TestCard(5, QStringLiteral("55 55 55 55")));
    // For the card itself the answer is neither Reserved nor a question to the operator: the
    // journal cannot tell whether the write reached the card. Awaiting lists the rows that reading
    // the card will settle.
    ASSERT_EQ(again.Outcome, TOutcome::Unchecked);
    ASSERT_EQ(again.Awaiting.size(), 1u);
    EXPECT_EQ(again.Awaiting[0].CardNumber, 5);
    // Resolve gets what was read from the card and returns how many rows it settled. The card
    // holds 00 01 and 5, as the row says, so the row becomes issued.
    EXPECT_EQ(journal.Resolve(QStringLiteral("55 55 55 55"), TCardHolding { QStringLiteral("00 01"), 5 }), 1);
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("issued"));
    // Nothing is pending any more, so even an empty card changes no row. Resolve does not touch
    // rows already issued.
    EXPECT_EQ(journal.Resolve(QStringLiteral("55 55 55 55"), std::nullopt), 0);
    EXPECT_EQ(journal.Reserve(TestCard(5, QStringLiteral("55 55 55 55"))).Outcome, TOutcome::Reserved);
}

// A card renumbered by a write whose end nobody knows holds one of its two
// numbers: both rows hold theirs until it is read, then the one it holds
// stays and the other goes.
TEST_F(EmbeddedJournal, AnUnknownRenumberingHoldsBothNumbersUntilTheCardIsRead)
{
    for (const int32_t holds : { 1, 2 }) {
        SCOPED_TRACE(holds);
        // Each pass has its own serial, 66 66 66 01 and 66 66 66 02, so the second does not find
        // the card of the first already holding a number.
        const QString serial = QStringLiteral("66 66 66 0%1").arg(holds);
        TCardJournal journal(connectionString());
        // The first pass uses the numbers 11 and 12, the second 21 and 22.
        const int32_t base = holds * 10;
        ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(base + 1, serial)), 0), QString());
        const TJournalReservation asked = journal.Reserve(TestCard(base + 2, serial));
        ASSERT_EQ(asked.Outcome, TOutcome::Holds);
        const TJournalReservation renumbered = journal.ReserveReplacing(TestCard(base + 2, serial), asked.Holder);
        ASSERT_EQ(renumbered.Outcome, TOutcome::Reserved);
        // Unlike Finish, which would mark the row failed on -5, this records the status and leaves
        // the row pending, since the card may hold either number.
        ASSERT_EQ(journal.FinishUnknown(renumbered, -5), QString());
        // The old row stays issued during a renumbering. The two rows have different numbers, so
        // both can be live at once.
        EXPECT_EQ(journal.Rows(base + 1).at(0).Status, QStringLiteral("issued"));
        EXPECT_EQ(journal.Rows(base + 2).at(0).Status, QStringLiteral("pending"));
        // Neither number goes to another card unasked.
        EXPECT_EQ(journal.Reserve(TestCard(base + 1)).Outcome, TOutcome::Taken);
        EXPECT_EQ(journal.Reserve(TestCard(base + 2)).Outcome, TOutcome::Taken);

        // The card is read as holding 11 in the first pass and 22 in the second, so the old row
        // wins once and the new row once.
        journal.Resolve(serial, TCardHolding { QStringLiteral("00 01"), base + holds });
        // The old row is set aside only when the card proved to hold the new number. With 11 on
        // the card it simply stays issued.
        EXPECT_EQ(
            journal.Rows(base + 1).at(0).Status, holds == 1 ? QStringLiteral("issued") : QStringLiteral("replaced"));
        // With 11 on the card the renumbering never took effect, so its row becomes failed and 12
        // is free again.
        EXPECT_EQ(
            journal.Rows(base + 2).at(0).Status, holds == 2 ? QStringLiteral("issued") : QStringLiteral("failed"));
    }
}

// A row awaiting a check becomes issued only when the card holds its own
// unit code and number.
TEST(JournalResolution, TheCardsRecordDecides)
{
    // Only the unit code and the number are filled in, since the decision rests on these two.
    TJournalHolder row;
    row.UnitCode = QStringLiteral("00 01");
    row.CardNumber = 5;
    // The first case matches fully, the next two differ in one field each, and the last is a card
    // without a record. A comparison that left out either field would fail here.
    const struct
    {
        std::optional<TCardHolding> Holding;
        const char *Status;
    } cases[] = {
        { TCardHolding { QStringLiteral("00 01"), 5 }, "issued" },
        { TCardHolding { QStringLiteral("00 01"), 6 }, "failed" },
        { TCardHolding { QStringLiteral("00 02"), 5 }, "failed" },
        { std::nullopt, "failed" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolvedStatus(row, c.Holding), QString::fromLatin1(c.Status));
}

// Rows left pending by a write that stopped after its first block keep the
// number; the library's answer is kept beside them.
TEST_F(EmbeddedJournal, AnUnknownWriteKeepsItsNumberUntilResolved)
{
    TCardJournal journal(connectionString());
    const TJournalReservation r = journal.Reserve(TestCard(7, QStringLiteral("77 77 77 77")));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved);
    EXPECT_EQ(journal.FinishUnknown(r, -5), QString());
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("pending"));
    // The library's answer is stored even though the status does not change.
    EXPECT_EQ(journal.Rows().at(0).LibraryStatus, -5);
    EXPECT_EQ(journal.Reserve(TestCard(7)).Outcome, TOutcome::Taken);
    // No record was found on the card, so the write did not take and the row fails. That releases
    // number 7 for the other card below.
    EXPECT_EQ(journal.Resolve(QStringLiteral("77 77 77 77"), std::nullopt), 1);
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("failed"));
    EXPECT_EQ(journal.Reserve(TestCard(7)).Outcome, TOutcome::Reserved);
}

TEST_F(EmbeddedJournal, HostileValuesAreStoredAsData)
{
    TCardJournal journal(connectionString());
    TJournalCard card = TestCard(1);
    // Pasted into the statement's text, this value would close the literal and drop the table. It
    // comes back unchanged only if values are bound as parameters.
    card.Station = QStringLiteral("x'); DROP TABLE card_journal; --");
    card.Operator = QStringLiteral("=HYPERLINK(\"http://x\",\"y\"),\"\n王");
    card.Serial = QStringLiteral("' OR '1'='1");
    ASSERT_EQ(journal.Finish(journal.Reserve(card), 0), QString());
    // Read before the second reservation, so the listings checked below have exactly one row.
    const std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Card.Station, card.Station);
    EXPECT_EQ(rows[0].Card.Operator, card.Operator);
    EXPECT_EQ(rows[0].Card.Serial, card.Serial);
    // The quote in the serial matched nothing else.
    EXPECT_EQ(journal.Reserve(TestCard(1, QStringLiteral("' OR '1'='1"))).Outcome, TOutcome::Reserved);

    // In the CSV the formula stays text and the cell stays one cell.
    const QByteArray csv = JournalCsv(rows);
    // The apostrophe in front keeps a spreadsheet from evaluating the formula, the inner quotes
    // are doubled, and the line break stays inside the quoted cell. The last three bytes are the
    // Chinese character in UTF-8.
    EXPECT_TRUE(csv.contains("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\"),\"\"\n\xE7\x8E\x8B\""));
    // In the table a line break cannot start a line of its own.
    EXPECT_EQ(JournalTable(rows).count(u'\n'), 2);
}

TEST_F(EmbeddedJournal, AFileLockedByAnotherStationIsNoDuplicateButARefusal)
{
    TCardJournal journal(TCardJournal::EmbeddedConnectionString(file(), 100));
    // Connects and creates the tables before the lock is taken, so the refusal below comes from
    // writing the row and not from setting up the journal.
    ASSERT_EQ(journal.Rows().size(), 0u);
    AnotherStationsLock other;
    other.Take(connectionString());
    const TJournalReservation r = journal.Reserve(TestCard(1));
    // A locked file says nothing about who holds the number. Taking it for a duplicate would put a
    // question about a card nobody knows.
    EXPECT_EQ(r.Outcome, TOutcome::Failed);
    // Chinese first, the driver's own words after it.
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("发卡记录无法写入，未写卡：数据库文件被其他程序锁定（[SQLite]")))
        << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QStringLiteral("locked"))) << r.Error.toStdString();
    other.Release();
    // The same journal works again once the lock is gone. The outcome also shows that the refused
    // attempt left no row, since a pending one for this card would have given Unchecked.
    EXPECT_EQ(journal.Reserve(TestCard(1)).Outcome, TOutcome::Reserved);
}

TEST_F(EmbeddedJournal, AJournalInAMissingFolderRefusesTheCardAndSaysWhy)
{
    // SQLite creates a missing database file but not the folders above it, so the connection
    // itself fails.
    TCardJournal journal(TCardJournal::EmbeddedConnectionString(m_dir.filePath(QStringLiteral("no/such/journal.db"))));
    const TJournalReservation r = journal.Reserve(TestCard(1));
    EXPECT_EQ(r.Outcome, TOutcome::Failed);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("发卡记录无法写入，未写卡：无法打开数据库文件（")))
        << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QStringLiteral("connect failed"))) << r.Error.toStdString();
    EXPECT_EQ(journal.Finish(r, 0), QString()); // nothing reserved, nothing to record
}

// A call that outlives its limit: the caller has its "no answer" at the
// limit, and what the call would still do on the journal is not done.
TEST_F(EmbeddedJournal, ACallGivenUpAtItsLimitWritesNothingAfterwards)
{
    TBoundedJournal journal(connectionString(), std::chrono::milliseconds(100));
    // Connects and creates the tables within the limit, so the call that follows is late only
    // because of its own waiting.
    ASSERT_EQ(journal.Call<size_t>([](TCardJournal &j) { return j.Rows().size(); }), std::optional<size_t>(0));

    // Shared pointers, copied into the call, because the call goes on after Call has returned and
    // could outlive this test's locals if a check ends the test early. They are atomic because the
    // call runs beside the test.
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto lateOutcome = std::make_shared<std::atomic<int>>(-1);
    const std::optional<int> answer = journal.Call<int>([givenUp, ended, lateOutcome](TCardJournal &j) {
        // Bounds the wait, so the call ends by itself even if the flag is never set. A Call that
        // waited for its body would then return 1 after ten seconds and fail the check below.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*givenUp && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        *lateOutcome = int(j.Reserve(TestCard(7)).Outcome);
        *ended = true;
        return 1;
    });
    // No value means that the limit passed. The 1 the body returns later reaches nobody.
    EXPECT_FALSE(answer.has_value());
    *givenUp = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The rows may be checked only after the abandoned call has made its attempt; before that, an
    // empty journal would prove nothing.
    while (!*ended && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(*ended) << "the abandoned call never ended";
    // The late Reserve ran and was refused. The starting value -1 would show that it never got
    // that far.
    EXPECT_EQ(*lateOutcome, int(TOutcome::Failed));
    EXPECT_TRUE(summary().empty());

    // The next call is served on a connection of its own.
    const TJournalReservation r = journal.Reserve(TestCard(7));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    EXPECT_EQ(journal.Finish(r, 0), QString());
    EXPECT_EQ(summary(), std::vector<std::string> { "7/DE AD BE EF/issued" });
}

// A refused replacement's result held up by another station's lock past
// the limit: the operator is told the row stays pending, and it does, with
// the card set aside still set aside, once the lock is gone and the call
// has ended.
TEST_F(EmbeddedJournal, AResultGivenUpAtItsLimitLeavesTheRowsAsTheOperatorWasTold)
{
    // The wait for the lock is far longer than the 200 milliseconds the bounded journal allows, so
    // the call is given up while it still waits and can go on once the lock is released.
    const QString longWait = TCardJournal::EmbeddedConnectionString(file(), 10000);
    TCardJournal writer(longWait);
    ASSERT_EQ(writer.Finish(writer.Reserve(TestCard(9)), 0), QString());
    const TJournalCard replacing = TestCard(9, QStringLiteral("44 44 44 44"));
    const TJournalReservation asked = writer.Reserve(replacing);
    ASSERT_EQ(asked.Outcome, TOutcome::Taken);
    // From here on the old row is replaced and the new one pending, which is the state the test
    // expects to find again at the end.
    const TJournalReservation r = writer.ReserveReplacing(replacing, asked.Holder);
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    TBoundedJournal journal(longWait, std::chrono::milliseconds(200));

    AnotherStationsLock otherStation;
    otherStation.Take(connectionString());
    // Starting and answering are separate, so the test keeps a handle on the call and can see when
    // it has really ended.
    TBoundedJournal::TPendingFinish pending = journal.StartFinish(r, -4);
    // The seconds in the text come from the limit: 200 milliseconds read as 0.2.
    EXPECT_EQ(journal.FinishAnswer(pending),
        QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：数据库0.2秒内没有应答"));
    otherStation.Release();
    // Longer than the ten-second lock wait, so a call that fails only when that wait runs out
    // still ends within the time allowed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!pending.Call.Finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(pending.Call.Finished()) << "the abandoned call never ended";
    // Recorded normally, -4 would make the new row failed and the old one issued again. The call
    // was given up, so neither may happen, or the journal would contradict what the operator read.
    EXPECT_EQ(summary(), (std::vector<std::string> { "9/44 44 44 44/pending", "9/DE AD BE EF/replaced" }));
}

TEST(JournalConfig, ReadLikeTheSettingsStoreWithItsDefaults)
{
    struct Case
    {
        const char *enabled, *connection, *advance;
        bool Enabled;
        const char *Connection;
        bool AutoAdvance;
    };
    // Empty values and words such as no and yes give the defaults, enabled and no advance. Numbers
    // are read with blanks and a hex prefix allowed, so 0x0 switches the journal off, and any
    // non-zero number such as 2 counts as on. The connection string loses its outer blanks.
    for (const Case &c : {
             Case { "", "", "", true, "", false },
             Case { "0", "", "1", false, "", true },
             Case { " 0x0", " Driver={PostgreSQL Unicode};Server=db ", "2", false,
                 "Driver={PostgreSQL Unicode};Server=db", true },
             Case { "no", "", "yes", true, "", false },
         }) {
        // Stands in for the settings store. Each key other than the two named gets the advance
        // value, so the test does not pin down the spelling of that key.
        const TJournalConfig config = JournalConfigFrom([&c](const QString &key) {
            return QString::fromUtf8(key == u"Enabled" ? c.enabled
                    : key == u"ConnectionString"       ? c.connection
                                                       : c.advance);
        });
        EXPECT_EQ(config.Enabled, c.Enabled) << c.enabled;
        EXPECT_EQ(config.ConnectionString, QString::fromUtf8(c.Connection));
        EXPECT_EQ(config.AutoAdvance, c.AutoAdvance) << c.advance;
    }
    TJournalConfig central;
    central.ConnectionString = QStringLiteral("Driver={PostgreSQL Unicode};Server=db;");
    // A configured connection is used as it is and the program's folder does not matter. Without
    // one, the journal is the file journal.db in that folder.
    EXPECT_EQ(JournalConnectionString(central, QStringLiteral("/opt/v")), central.ConnectionString);
    EXPECT_EQ(JournalConnectionString(TJournalConfig {}, QStringLiteral("/opt/v")),
        TCardJournal::EmbeddedConnectionString(QStringLiteral("/opt/v/journal.db")));
}

TEST(JournalTexts, QuestionNextNumberAndCardNumbers)
{
    // 258 is 0x000102, hence the card number 00 01 02 in the texts below.
    TJournalHolder holder { QStringLiteral("id"), QStringLiteral("11 22 33 44"),
        QStringLiteral("2026-03-04T05:06:07.000Z"), QStringLiteral("issued"), QStringLiteral("00 01"), 258 };
    // The row's time is UTC but the operator reads local time. The expected text is converted the
    // same way, so the test holds in any time zone.
    const QString when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc())
                             .toLocalTime()
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(DuplicateQuestion(TestCard(258), holder),
        QStringLiteral("卡号 00 01 02 已于 %1 发给卡 11 22 33 44。\n是否继续发卡？").arg(when));

    // Laid again for another number, for another unit code, or for both: the
    // question names whatever changed.
    struct Renumber
    {
        const char *unitCode;
        int32_t number;
        const char *question;
    };
    // With the unit code unchanged the question names only the numbers. Once it differs, both
    // sides name unit code and number, even if the number stays the same as in the second case.
    for (const Renumber &c :
        { Renumber { "00 01", 259, "卡 DE AD BE EF 已于 %1 发为卡号 00 01 02。\n是否改发卡号 00 01 03？" },
            Renumber { "AB CD", 258,
                "卡 DE AD BE EF 已于 %1 发为单位编码 00 01、卡号 00 01 02。\n是否改发单位编码 AB CD、卡号 00 01 02？" },
            Renumber { "AB CD", 259,
                "卡 DE AD BE EF 已于 %1 发为单位编码 00 01、卡号 00 01 02。\n是否改发单位编码 AB CD、卡号 00 01 "
                "03？" } }) {
        TJournalCard card = TestCard(c.number);
        card.UnitCode = QString::fromLatin1(c.unitCode);
        EXPECT_EQ(RenumberQuestion(card, holder), QString::fromUtf8(c.question).arg(when)) << c.unitCode;
    }

    EXPECT_EQ(NextCardNumberText(0), QStringLiteral("00 00 01"));
    EXPECT_EQ(NextCardNumberText(258), QStringLiteral("00 01 03"));
    // 255 plus 1 carries into the next byte: 0x000100.
    EXPECT_EQ(NextCardNumberText(0xFF), QStringLiteral("00 01 00"));
    EXPECT_EQ(NextCardNumberText(0xFFFFFE), QStringLiteral("FF FF FF"));
    // FF FF FF is the highest number three bytes can hold. There is no next one, and the text does
    // not wrap round to zero.
    EXPECT_EQ(NextCardNumberText(0xFFFFFF), std::nullopt);

    struct Case
    {
        const char *text;
        std::optional<int32_t> number;
    };
    // Spaces and leading zeros are optional and either case of letter will do, so 102 reads as
    // 258. A sign, a 0x prefix, a value above FFFFFF, a non-hex letter and an empty text give no
    // number.
    for (const Case &c : { Case { "00 01 02", 258 }, Case { "102", 258 }, Case { "ffffff", 0xFFFFFF }, Case { "", {} },
             Case { "-1", {} }, Case { "0x10", {} }, Case { "1000000", {} }, Case { "12G", {} } })
        EXPECT_EQ(CardNumberFromHex(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST(JournalListing, CsvOpensInASpreadsheet)
{
    TJournalRow row;
    row.Time = QStringLiteral("2026-03-04T05:06:07.000Z");
    row.Card = TestCard(258);
    row.Card.Station = QStringLiteral("站, 一");
    // A row without a sector must leave its cell empty, seen as the two commas in a row after the
    // serial.
    row.Card.Sector.reset();
    row.Status = QStringLiteral("failed");
    row.LibraryStatus = -4;
    const QByteArray csv = JournalCsv({ row });
    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding and show Chinese
    // text correctly.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = csv.mid(3).split('\n');
    // The header, the row and an empty piece after the last line break, which shows that the final
    // line is ended too.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("time (UTC),station,operator,port,card serial,sector,"));
    // The station is quoted because of its comma. Port 2 is listed as COM3, and the number appears
    // both as bytes and as the decimal 258. Lines end in CR LF, so splitting at the line feed
    // leaves the CR here.
    EXPECT_EQ(lines[1],
        QStringLiteral("2026-03-04T05:06:07.000Z,\"站, 一\",operator,COM3,DE AD BE EF,,00 01,00 01 02,258,"
                       "01,FF,AA,12 34 56 78,failed,-4\r")
            .toUtf8());
    EXPECT_EQ(lines[2], "");
}

TEST(JournalListing, HostileValuesReachNeitherTheTerminalNorTheSpreadsheetAsControls)
{
    struct Case
    {
        QString value; // as stored
        QString shown; // in the table and the CSV
    };
    const QString longValue = QString(100000, u'x');
    // ASCII control characters become their visible symbols. C1 controls, direction marks and the
    // line separator become their code in angle brackets. Ordinary Chinese text and emoji must
    // pass unchanged.
    for (const Case &c : {
             Case { QStringLiteral("a\x1B[2Jb"), QStringLiteral("a␛[2Jb") },
             Case { QStringLiteral("bell\x07"), QStringLiteral("bell␇") },
             Case { QStringLiteral("del\x7F"), QStringLiteral("del␡") },
             Case { QStringLiteral("cr\rover"), QStringLiteral("cr␍over") },
             Case { QStringLiteral("csi\u009B2J"), QStringLiteral("csi<U+009B>2J") },
             Case { QStringLiteral("\u202Egpj.exe"), QStringLiteral("<U+202E>gpj.exe") },
             Case { QStringLiteral("\u2066isolate\u2069"), QStringLiteral("<U+2066>isolate<U+2069>") },
             Case { QStringLiteral("\u200Eltr\u200Frtl\u061Carabic"),
                 QStringLiteral("<U+200E>ltr<U+200F>rtl<U+061C>arabic") },
             Case { QStringLiteral("line\u2028sep"), QStringLiteral("line<U+2028>sep") },
             Case { QStringLiteral("王 😀"), QStringLiteral("王 😀") },
         }) {
        TJournalRow row;
        row.Card = TestCard(258);
        row.Card.Station = c.value;
        const QString table = JournalTable({ row });
        EXPECT_TRUE(table.contains(c.shown)) << c.shown.toStdString() << "\n" << table.toStdString();
        const QString csv = QString::fromUtf8(JournalCsv({ row }));
        // The commas on both sides show that the replaced value fills its cell and needed no
        // quotes.
        EXPECT_TRUE(csv.contains(u',' + c.shown + u',')) << csv.toStdString();
        // Looks at the whole output by code point, so the emoji counts as one character and not as
        // two surrogate halves. CR and LF are let through because they end the lines.
        for (const QString &text : { table, csv })
            for (const char32_t ch : text.toUcs4())
                EXPECT_TRUE(ch == u'\n' || ch == u'\r'
                    || (ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0) && ch != 0x202E && ch != 0x2066
                        && ch != 0x2069 && ch != 0x2028 && ch != 0x200E && ch != 0x200F && ch != 0x061C))
                    << uint(ch);
    }

    // A long value: cut in the table, where the other rows keep their
    // width, whole in the CSV.
    TJournalRow longRow, shortRow;
    longRow.Card = shortRow.Card = TestCard(258);
    longRow.Card.Operator = longValue;
    const QString table = JournalTable({ longRow, shortRow });
    // The header and two rows stay short although one operator is 100000 characters long, so a
    // long value does not widen the column for the others.
    EXPECT_LT(table.size(), 1000);
    // The cell is 40 wide: 39 characters and the ellipsis.
    EXPECT_TRUE(table.contains(QString(39, u'x') + QStringLiteral("…")));
    EXPECT_FALSE(table.contains(QString(40, u'x')));
    EXPECT_TRUE(JournalCsv({ longRow }).contains(longValue.toUtf8()));
    // One of just the cell's width stays whole.
    longRow.Card.Operator = QString(40, u'y');
    // Exactly 40 characters need no cut. The space after them shows that the column ends there
    // without an ellipsis.
    EXPECT_TRUE(JournalTable({ longRow }).contains(longRow.Card.Operator + u' '));
    // Cut between the halves of a surrogate pair, the pair goes whole.
    longRow.Card.Operator = QString(38, u'x') + QStringLiteral("😀😀😀");
    // 38 letters and three emoji make 44 UTF-16 units. A cut after 39 would keep only the first
    // half of an emoji, so the cut moves back to 38.
    EXPECT_TRUE(JournalTable({ longRow }).contains(QString(38, u'x') + QStringLiteral("…")));
}

} // namespace
