// The journal on a real PostgreSQL server that the test starts itself: the
// server's unique violation, two stations racing for each card number, and
// the server stopped while cards are written.
#include "JournalTestCard.h"
#include "JournalWindow.h"

#include "../issuing/EventLoopProbe.h"

#include "tests/fixtures/PgCluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <set>

namespace {

using TOutcome = TJournalReservation::TOutcome;

// One cluster for the binary, started on first use; a test that stops it
// starts it again.
PgCluster &cluster()
{
    static PgCluster pg;
    return pg;
}

// Why the tests cannot run here, or empty when the server and its ODBC
// driver answer. Each test starts with an empty journal.
QString prepare()
{
    PgCluster &pg = cluster();
    if (!pg.Start())
        return pg.Error();
    try {
        TOdbcConnection db;
        db.Open(pg.ConnectionString(), 5);
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS card_journal, card_journal_schema"));
        MigrateJournal(db, TJournalDbms::PostgreSQL); // the owner's setup
    } catch (const EOdbcError &e) {
        return QStringLiteral("the PostgreSQL ODBC driver does not connect (install odbc-postgresql): ") + e.Message;
    }
    return QString();
}

#define REQUIRE_POSTGRES()                                                                                             \
    if (const QString why = prepare(); !why.isEmpty())                                                                 \
    GTEST_SKIP() << why.toStdString()

// The statements of a write whose end nobody knows, on the server: the
// renumbered card holds both numbers until it is read, then the one it
// holds stays.
TEST(PostgresJournal, AnUnknownRenumberingHoldsBothNumbersUntilTheCardIsRead)
{
    REQUIRE_POSTGRES();
    TCardJournal journal(cluster().ConnectionString());
    const QString serial = QStringLiteral("66 66 66 66");
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1, serial)), 0), QString());
    const TJournalReservation asked = journal.Reserve(TestCard(2, serial));
    ASSERT_EQ(asked.Outcome, TOutcome::Holds) << asked.Error.toStdString();
    const TJournalReservation renumbered = journal.ReserveReplacing(TestCard(2, serial), asked.Holder);
    ASSERT_EQ(renumbered.Outcome, TOutcome::Reserved) << renumbered.Error.toStdString();
    ASSERT_EQ(journal.FinishUnknown(renumbered, -5), QString());
    EXPECT_EQ(journal.Rows(1).at(0).Status, QStringLiteral("issued"));
    EXPECT_EQ(journal.Rows(2).at(0).Status, QStringLiteral("pending"));
    EXPECT_EQ(journal.Reserve(TestCard(2, serial)).Outcome, TOutcome::Unchecked);
    EXPECT_EQ(journal.Resolve(serial, TCardHolding { QStringLiteral("00 01"), 2 }), 2);
    EXPECT_EQ(journal.Rows(1).at(0).Status, QStringLiteral("replaced"));
    EXPECT_EQ(journal.Rows(2).at(0).Status, QStringLiteral("issued"));
}

TEST(PostgresJournal, ADuplicateIsTheServersUniqueViolationAndValuesStayData)
{
    REQUIRE_POSTGRES();
    TCardJournal journal(cluster().ConnectionString());
    TJournalCard hostile = TestCard(1);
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
    TOdbcStatement insert = db.Prepare(QStringLiteral(
        "INSERT INTO card_journal (id, written_at, station, operator, port, card_serial, unit_code, card_number,"
        " version, subsidiary_code, function_attribute, identity_code, status)"
        " VALUES ('x', '', '', '', 0, '33 33 33 33', '00 01', 1, '', '', '', '', 'issued')"));
    try {
        insert.Execute();
        FAIL() << "the unique index let a second live row in";
    } catch (const EOdbcError &e) {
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
        EXPECT_TRUE(e.SqlState == u"HYT00" || e.SqlState == u"57014") << e.SqlState.toStdString();
        EXPECT_FALSE(TCardJournal::IsDuplicate(e, db.DbmsName()));
    }
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(PostgresJournal, AStationAccountWithoutTheRightToCreateTablesRecords)
{
    REQUIRE_POSTGRES();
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
    admin.Execute(QStringLiteral("DROP TABLE card_journal"));
    admin.Execute(QStringLiteral("DROP ROLE station"));
}

// A station of the race, in its own process.
class Racer
{
public:
    Racer(const QString &connectionString, const QString &serial)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/journal_racer"));
        m_process.setArguments({ connectionString, serial });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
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
    ASSERT_EQ(a.Line(), QStringLiteral("ready"));
    ASSERT_EQ(b.Line(), QStringLiteral("ready"));
    int winsOfA = 0;
    for (int round = 1; round <= Rounds; ++round) {
        // Both at once: neither waits for the other's answer; who is told
        // first changes from round to round.
        Racer &early = round % 2 ? a : b;
        Racer &late = round % 2 ? b : a;
        early.Send(round);
        late.Send(round);
        const QString first = a.Line(), second = b.Line();
        const QString won = QStringLiteral("won %1").arg(round), asked = QStringLiteral("asked %1").arg(round);
        EXPECT_TRUE((first == won && second == asked) || (first == asked && second == won))
            << "round " << round << ": " << first.toStdString() << " / " << second.toStdString();
        winsOfA += first == won;
    }
    const std::vector<TJournalRow> rows = TCardJournal(cluster().ConnectionString()).Rows();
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
    cluster().Kill();
    const QString unrecorded = journal.Finish(r, 0);
    EXPECT_TRUE(unrecorded.startsWith(QStringLiteral("发卡记录未能更新"))) << unrecorded.toStdString();
    ASSERT_TRUE(cluster().Start()) << cluster().Error().toStdString();
    const std::vector<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Status, QStringLiteral("pending"));
}

class PostgresWindow : public JournalWindowTest
{
};

TEST_F(PostgresWindow, TheServerStoppedMidRunWritesNoCardAndLosesNothing)
{
    REQUIRE_POSTGRES();
    JournalConfig.ConnectionString = cluster().ConnectionString();
    const QString issued = QStringLiteral("发管理卡成功！");
    // A card of its own for each number.
    ASSERT_EQ(write(QStringLiteral("00 00 01"), { 0, 0, 0, 1 }).at(0).Text, issued);

    cluster().Stop();
    const auto refused = write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(refused[0].Text.startsWith(QStringLiteral("发卡记录无法写入，未写卡：无法连接数据库（")))
        << refused[0].Text.toStdString();
    EXPECT_EQ(Fake.Writes.size(), 1u);

    // The server back: the next press connects anew.
    ASSERT_TRUE(cluster().Start()) << cluster().Error().toStdString();
    ASSERT_EQ(write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 }).at(0).Text, issued);
    EXPECT_EQ(Fake.Writes.size(), 2u);
    const std::vector<TJournalRow> all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Card.CardNumber, 2);
    EXPECT_EQ(all[1].Card.CardNumber, 1);
    for (const TJournalRow &row : all)
        EXPECT_EQ(row.Status, QStringLiteral("issued"));

    // A server restarted between two cards: the dead connection is opened
    // anew without a word to the operator.
    cluster().Stop();
    ASSERT_TRUE(cluster().Start()) << cluster().Error().toStdString();
    const auto after = write(QStringLiteral("00 00 03"), { 0, 0, 0, 3 });
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Text, issued) << after[0].Text.toStdString();
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(PostgresWindow, AFrozenServerEndsWithinTheLimitWhileTheWindowRunsAndWritesNoCard)
{
    REQUIRE_POSTGRES();
    JournalConfig.ConnectionString = cluster().ConnectionString();
    const QString issued = QStringLiteral("发管理卡成功！");
    ASSERT_EQ(write(QStringLiteral("00 00 01"), { 0, 0, 0, 1 }).at(0).Text, issued);

    // Stopped with the station's connection open: no answer, no refusal.
    cluster().Freeze();
    EventLoopProbe probe;
    const auto refused = write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 });
    probe.Stop();
    probe.Print("PostgreSQL stopped (SIGSTOP) before the reservation");
    cluster().Thaw();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Text, QStringLiteral("发卡记录无法写入，未写卡：数据库5秒内没有应答"));
    EXPECT_EQ(Fake.Writes.size(), 1u);
    EXPECT_LE(probe.TotalMs(), JournalCallLimit.count() + 2000);
    EXPECT_LT(probe.LongestGapMs(), 1000);
    EXPECT_TRUE(probe.SawBusyCursor());

    // Running again: the next card goes through on a new connection, and
    // the abandoned call left no row behind.
    ASSERT_EQ(write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 }).at(0).Text, issued);
    std::vector<std::string> live;
    for (const TJournalRow &row : rows())
        live.push_back(QStringLiteral("%1/%2").arg(row.Card.CardNumber).arg(row.Status).toStdString());
    EXPECT_EQ(live, (std::vector<std::string> { "2/issued", "1/issued" }));
    EXPECT_EQ(Fake.Writes.size(), 2u);
}

TEST_F(PostgresWindow, AServerFrozenWhileTheCardIsWrittenLeavesItsRowPendingAndSaysSo)
{
    REQUIRE_POSTGRES();
    JournalConfig.ConnectionString = cluster().ConnectionString();
    Fake.DuringWrite = [] { cluster().Freeze(); };
    EventLoopProbe probe;
    const auto boxes = write(QStringLiteral("00 00 05"), { 0, 0, 0, 5 });
    probe.Stop();
    probe.Print("PostgreSQL stopped (SIGSTOP) while the card was written");
    Fake.DuringWrite = nullptr;
    cluster().Thaw();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("发管理卡成功！"));
    EXPECT_EQ(boxes[1].Text, QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：数据库5秒内没有应答"));
    EXPECT_EQ(Fake.Writes.size(), 1u);
    EXPECT_LE(probe.TotalMs(), JournalCallLimit.count() + 2000);
    EXPECT_LT(probe.LongestGapMs(), 1000);
    // The result's statement was on its way when the server stopped: once
    // it runs again the row may have taken it. It is never lost or wrong.
    const std::vector<TJournalRow> after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].Status == QStringLiteral("pending") || after[0].Status == QStringLiteral("issued"))
        << after[0].Status.toStdString();
}

} // namespace
