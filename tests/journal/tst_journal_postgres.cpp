// The journal on a real PostgreSQL server that the test starts itself: the
// server's unique violation, two stations racing for each card number, and
// the server stopped while a result is recorded.
#include "JournalTestCard.h"
#include "PostgresJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <set>

namespace {

using TOutcome = TJournalReservation::TOutcome;

// The statements of a write whose end nobody knows, on the server: the
// renumbered card holds both numbers until it is read, then the one it
// holds stays.
TEST(PostgresJournal, AnUnknownRenumberingHoldsBothNumbersUntilTheCardIsRead)
{
    REQUIRE_POSTGRES();
    TCardJournal journal(cluster().ConnectionString());
    const QString serial = QStringLiteral("66 66 66 66");
    // Gives the card number 1 first. Asking for number 2 with the same serial then answers Holds,
    // with the row it already has, instead of reserving at once.
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1, serial)), 0), QString());
    const TJournalReservation asked = journal.Reserve(TestCard(2, serial));
    ASSERT_EQ(asked.Outcome, TOutcome::Holds) << asked.Error.toStdString();
    // The holder from the refused request is passed back, which names the row that the new number
    // is to replace.
    const TJournalReservation renumbered = journal.ReserveReplacing(TestCard(2, serial), asked.Holder);
    ASSERT_EQ(renumbered.Outcome, TOutcome::Reserved) << renumbered.Error.toStdString();
    // The write may or may not have reached the card, so neither row may be given up: number 1
    // stays issued and number 2 stays pending. Freeing either could put one number on two cards.
    ASSERT_EQ(journal.FinishUnknown(renumbered, -5), QString());
    EXPECT_EQ(journal.Rows(1).at(0).Status, QStringLiteral("issued"));
    EXPECT_EQ(journal.Rows(2).at(0).Status, QStringLiteral("pending"));
    EXPECT_EQ(journal.Reserve(TestCard(2, serial)).Outcome, TOutcome::Unchecked);
    // What was read from the card settles it. It holds number 2, so row 2 becomes issued and row 1
    // replaced; until then a new request for this serial is answered with Unchecked.
    EXPECT_EQ(journal.Resolve(serial, TCardHolding { QStringLiteral("00 01"), 2 }), 2);
    EXPECT_EQ(journal.Rows(1).at(0).Status, QStringLiteral("replaced"));
    EXPECT_EQ(journal.Rows(2).at(0).Status, QStringLiteral("issued"));
}

TEST(PostgresJournal, ADuplicateIsTheServersUniqueViolationAndValuesStayData)
{
    REQUIRE_POSTGRES();
    TCardJournal journal(cluster().ConnectionString());
    TJournalCard hostile = TestCard(1);
    // Would end the string and drop the table if it were pasted into the SQL text. The operator
    // below carries a backslash and the parameter marks of PostgreSQL ($1) and ODBC (?), which
    // must come back unchanged.
    hostile.Station = QStringLiteral("x'); DROP TABLE card_journal; --");
    hostile.Operator = QStringLiteral("操作员 \\ $1 ?");
    ASSERT_EQ(journal.Finish(journal.Reserve(hostile), 0), QString());
    const TJournalReservation other = journal.Reserve(TestCard(1, QStringLiteral("22 22 22 22")));
    ASSERT_EQ(other.Outcome, TOutcome::Taken) << other.Error.toStdString();
    EXPECT_EQ(other.Holder.Serial, hostile.Serial);
    const std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Card.Station, hostile.Station);
    EXPECT_EQ(rows[0].Card.Operator, hostile.Operator);

    TOdbcConnection db;
    db.Open(cluster().ConnectionString(), 5);
    EXPECT_EQ(db.DbmsName(), QStringLiteral("PostgreSQL"));
    // Goes around the journal to the table itself, so that it is the server's index that refuses.
    // The serial is new and the number 1 is in use, so the clash is over the number.
    TOdbcStatement insert = db.Prepare(QStringLiteral(
        "INSERT INTO card_journal (id, written_at, station, operator, port, card_serial, unit_code, card_number,"
        " version, subsidiary_code, function_attribute, identity_code, status)"
        " VALUES ('x', '', '', '', 0, '33 33 33 33', '00 01', 1, '', '', '', '', 'issued')"));
    try {
        insert.Execute();
        FAIL() << "the unique index let a second live row in";
    } catch (const EOdbcError &e) {
        // 23505 is PostgreSQL's state for a unique violation. IsDuplicate is given the server's
        // name along with the error.
        EXPECT_EQ(e.SqlState, QStringLiteral("23505"));
        EXPECT_TRUE(TCardJournal::IsDuplicate(e, db.DbmsName()));
    }

    // A statement that outruns its time-out is cancelled and says so.
    db.SetQueryTimeout(1);
    QElapsedTimer timer;
    timer.start();
    try {
        db.Execute(QStringLiteral("SELECT pg_sleep(30)"));
        FAIL() << "the time-out did not end the statement";
    } catch (const EOdbcError &e) {
        // HYT00 is ODBC's state for an expired time-out and 57014 PostgreSQL's for a cancelled
        // query; either may arrive. Neither may count as a duplicate, or a slow server would look
        // like a number already taken.
        EXPECT_TRUE(e.SqlState == u"HYT00" || e.SqlState == u"57014") << e.SqlState.toStdString();
        EXPECT_FALSE(TCardJournal::IsDuplicate(e, db.DbmsName()));
    }
    // Lies between the time-out of 1 s and the sleep of 30 s: wide enough for a slow machine, yet
    // too short for a statement that ran to its end.
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(PostgresJournal, AStationAccountWithoutTheRightToCreateTablesRecords)
{
    REQUIRE_POSTGRES();
    // Rows() throws when the table is missing, so this also shows that it exists, and is empty,
    // before rights on it are granted.
    ASSERT_EQ(TCardJournal(cluster().ConnectionString()).Rows().size(), 0u);
    TOdbcConnection admin;
    admin.Open(cluster().ConnectionString(), 5);
    admin.Execute(QStringLiteral("DROP ROLE IF EXISTS station"));
    admin.Execute(QStringLiteral("CREATE ROLE station LOGIN"));
    admin.Execute(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON card_journal TO station"));
    TCardJournal station(
        cluster().ConnectionString().replace(QStringLiteral("Uid=postgres"), QStringLiteral("Uid=station")));
    const TJournalReservation r = station.Reserve(TestCard(4));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    EXPECT_EQ(station.Finish(r, 0), QString());
    EXPECT_EQ(station.Rows().at(0).Status, QStringLiteral("issued"));
    // The table has to go first: PostgreSQL refuses to drop a role that still holds rights on an
    // object, and those rights vanish with the table.
    admin.Execute(QStringLiteral("DROP TABLE card_journal"));
    admin.Execute(QStringLiteral("DROP ROLE station"));
}

// A station of the race, in its own process.
class Racer
{
public:
    // Starts the helper program that lies beside the test's own binary. Its standard output
    // carries the answers and is read by Line(), while its errors are passed through to the test's
    // output.
    Racer(const QString &connectionString, const QString &serial)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/journal_racer"));
        m_process.setArguments({ connectionString, serial });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    // Asks the process to end and closes its input, then waits up to 5 s before killing it. The
    // second wait lets a killed process finish before the QProcess is destroyed.
    ~Racer()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    // Written through at once: QProcess would otherwise hold the line until
    // this racer's answer is awaited, after the other one's.
    void Send(int number)
    {
        m_process.write(QByteArray::number(number) + '\n');
        m_process.waitForBytesWritten(5000);
    }
    // Returns the next whole line without its newline. Output can arrive in pieces, so it waits
    // until a full line is there, up to 20 s for each piece. "no answer" matches none of the
    // expected replies, so a silent racer fails the check and does not hang the test.
    QString Line()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return QStringLiteral("no answer");
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

TEST(PostgresJournal, TwoStationsRacingForEachNumberHaveExactlyOneWinner)
{
    REQUIRE_POSTGRES();
    constexpr int Rounds = 20;
    Racer a(cluster().ConnectionString(), QStringLiteral("AA AA AA"));
    Racer b(cluster().ConnectionString(), QStringLiteral("BB BB BB"));
    // Both must have reported ready before the first number is sent, or the slower start would
    // decide round 1.
    ASSERT_EQ(a.Line(), QStringLiteral("ready"));
    ASSERT_EQ(b.Line(), QStringLiteral("ready"));
    int winsOfA = 0;
    for (int round = 1; round <= Rounds; ++round) {
        // Both at once: neither waits for the other's answer; who is told
        // first changes from round to round.
        Racer &early = round % 2 ? a : b;
        // Odd rounds tell a first and even rounds b.
        Racer &late = round % 2 ? b : a;
        early.Send(round);
        late.Send(round);
        // first is the answer of A and not the one that came first; the answer of B waits in its
        // pipe meanwhile. Two "won" or two "asked" both fail the check below.
        const QString first = a.Line(), second = b.Line();
        const QString won = QStringLiteral("won %1").arg(round), asked = QStringLiteral("asked %1").arg(round);
        EXPECT_TRUE((first == won && second == asked) || (first == asked && second == won))
            << "round " << round << ": " << first.toStdString() << " / " << second.toStdString();
        winsOfA += first == won;
    }
    const std::vector<TJournalRow> rows = TCardJournal(cluster().ConnectionString()).Rows();
    // 20 rounds must leave 20 rows, so the losers left none. The set drops repeats, so its size of
    // 20 shows that no number was issued twice.
    ASSERT_EQ(rows.size(), size_t(Rounds));
    std::set<int32_t> numbers;
    for (const TJournalRow &row : rows) {
        EXPECT_EQ(row.Status, QStringLiteral("issued"));
        numbers.insert(row.Card.CardNumber);
    }
    EXPECT_EQ(numbers.size(), size_t(Rounds));
    // Not a check (the server decides), but a race worth the name has both win.
    std::printf("station A won %d of %d rounds\n", winsOfA, Rounds);
}

TEST(PostgresJournal, AResultTheServerNoLongerTakesLeavesThePendingRow)
{
    REQUIRE_POSTGRES();
    TCardJournal journal(cluster().ConnectionString());
    const TJournalReservation r = journal.Reserve(TestCard(8));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    // The reservation is stored by now and its result is not, which is the moment this test is
    // about.
    cluster().Kill();
    const QString unrecorded = journal.Finish(r, 0);
    EXPECT_TRUE(unrecorded.startsWith(QStringLiteral("发卡记录未能更新"))) << unrecorded.toStdString();
    ASSERT_TRUE(cluster().Start()) << cluster().Error().toStdString();
    // The same journal object works again after the restart, although the connection it had was
    // lost with the server.
    const std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The row stays pending: the card whose result could not be recorded is still on file, to be
    // cleared up later.
    EXPECT_EQ(rows[0].Status, QStringLiteral("pending"));
}

} // namespace
