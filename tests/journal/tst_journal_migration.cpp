// The journal's schema versions: journals made by 1.0 and 1.1, with their
// rows, brought to this version on the embedded file and on a PostgreSQL
// server the test starts itself; a station on a server that may not
// migrate.
#include "JournalOldSchemas.h"
#include "JournalTestCard.h"

#include "journal/CardJournal.h"
#include "journal/JournalSchema.h"
#include "tests/fixtures/PgCluster.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TOutcome = TJournalReservation::TOutcome;

// One released schema as the statements that build it. The name is there for SCOPED_TRACE, so a
// failure inside a loop over releases says which one broke. The struct holds plain pointers and
// owns none of the text.
struct TRelease
{
    const char *Name;
    std::vector<const char *> Statements;
};

// Both upgrade tests, embedded and PostgreSQL, loop over this list, so a release added here is run
// through both.
std::vector<TRelease> releases()
{
    return { { "1.0", oldjournal::Release10 }, { "1.1", oldjournal::release11() } };
}

// Runs the statements in list order, then puts in the rows that expectOldRows looks for. The text
// is read as Latin-1, so a statement with other characters would reach the database garbled.
void make(TOdbcConnection &db, const TRelease &release)
{
    for (const char *statement : release.Statements)
        db.Execute(QString::fromLatin1(statement));
    oldjournal::fill(db);
}

// Reads one integer from the first column of the first row. No row and a null both give -1, so
// neither can pass for a count of 0.
int64_t single(TOdbcConnection &db, const QString &sql)
{
    TOdbcStatement s = db.Prepare(sql);
    s.Execute();
    const int64_t value = s.Fetch() ? s.Int(1).value_or(-1) : -1;
    s.CloseCursor();
    return value;
}

// The three old rows, newest first, as they were written.
void expectOldRows(const std::vector<TJournalRow> &rows, size_t newer)
{
    // Guards the indexing below, which would run past the end of a shorter list. In a helper an
    // ASSERT leaves the helper alone, and the calling test goes on.
    ASSERT_EQ(rows.size(), newer + 3);
    // newer is how many rows the test itself wrote before this look. With newer = 1 there must be
    // 4 rows, and the old ones sit at 1, 2 and 3.
    const TJournalRow &issued = rows[newer], &failed = rows[newer + 1], &replaced = rows[newer + 2];
    EXPECT_EQ(issued.Id, QStringLiteral("old-3"));
    EXPECT_EQ(issued.Time, QStringLiteral("2025-03-01T08:02:00.000003Z"));
    EXPECT_EQ(issued.Card.Operator, QStringLiteral("张三"));
    EXPECT_EQ(issued.Card.Serial, QStringLiteral("CA FE BA BE"));
    EXPECT_EQ(issued.Card.Sector, 3);
    EXPECT_EQ(issued.Card.CardNumber, 7);
    EXPECT_EQ(issued.Card.IdentityCode, QStringLiteral("12 34 56 78"));
    EXPECT_EQ(issued.Status, QStringLiteral("issued"));
    EXPECT_EQ(issued.Replaces, QStringLiteral("old-1"));
    EXPECT_EQ(failed.Id, QStringLiteral("old-2"));
    EXPECT_EQ(failed.Card.Port, 1);
    // Asks for absence and not for a value: an upgrade that turned the missing sector into 0 must
    // fail here.
    EXPECT_FALSE(failed.Card.Sector.has_value());
    EXPECT_EQ(failed.LibraryStatus, -3);
    EXPECT_EQ(replaced.Id, QStringLiteral("old-1"));
    EXPECT_EQ(replaced.Status, QStringLiteral("replaced"));
}

// A filter that sets the serial's digits and leaves the rest at its defaults. The digits are given
// without the spaces of the stored serial: "FEBA" finds "CA FE BA BE" although a space parts FE
// from BA there.
TJournalFilter digits(const QString &serialDigits)
{
    TJournalFilter filter;
    filter.SerialDigits = serialDigits;
    return filter;
}

TEST(JournalMigration, AnOldEmbeddedFileIsUpgradedAsItOpensWithEveryRowKept)
{
    for (const TRelease &release : releases()) {
        SCOPED_TRACE(release.Name);
        // A directory for each release, so the second one does not meet the file that the first
        // has already upgraded.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString connection = TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db")));
        {
            // This connection lives in a block of its own, so it is gone before the journal opens
            // the same file to upgrade it.
            TOdbcConnection db;
            db.Open(connection, 5);
            make(db, release);
            EXPECT_EQ(JournalVersion(db, TJournalDbms::SQLite), 1) << "a released journal records no version";
        }
        // Opened twice: the second finds nothing to do.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            TCardJournal journal(connection);
            expectOldRows(journal.Rows(), 0);
            // The old rows are found by their serial's digits: the trigram
            // table was filled with them, once.
            const std::vector<TJournalRow> found = journal.RowsPage(digits(QStringLiteral("FEBA")), std::nullopt, 0);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].Id, QStringLiteral("old-3"));
            TOdbcConnection db;
            db.Open(connection, 5);
            // Reads the stored number straight from SQLite, past JournalVersion, so the check does
            // not lean on the code it is testing.
            EXPECT_EQ(single(db, QStringLiteral("PRAGMA user_version")), JournalSchemaVersion);
            // One entry for each old row. Filling the table again on the second pass would push
            // the count above 3.
            EXPECT_EQ(single(db, QStringLiteral("SELECT COUNT(*) FROM card_journal_serial_digits")), 3);
            // MigrateJournal returns the version it found, not the one it leaves: the PostgreSQL
            // test gets 1 from the first call and JournalSchemaVersion from the next. The current
            // version here means that opening the journal had already done the upgrade.
            EXPECT_EQ(MigrateJournal(db, TJournalDbms::SQLite), JournalSchemaVersion);
        }
        // The old live row still holds its number.
        TCardJournal journal(connection);
        // Number 7 belongs to old-3 under the serial CA FE BA BE. Another serial asking for it
        // must be refused and told the holder, which shows that uniqueness outlived the upgrade.
        const TJournalReservation other = journal.Reserve(TestCard(7, QStringLiteral("11 11 11 11")));
        ASSERT_EQ(other.Outcome, TOutcome::Taken) << other.Error.toStdString();
        EXPECT_EQ(other.Holder.Id, QStringLiteral("old-3"));
        // The same serial with a free number goes through, so the refusal just before did not tie
        // the card up.
        const TJournalReservation r = journal.Reserve(TestCard(9, QStringLiteral("11 11 11 11")));
        ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
        EXPECT_EQ(journal.Finish(r, 0), QString());
        // A single hit proves two things: a row written after the upgrade gets into the digit
        // search, and the refused attempt for number 7 left no row behind.
        EXPECT_EQ(journal.RowsPage(digits(QStringLiteral("1111")), std::nullopt, 0).size(), 1u);
    }
}

// An embedded journal made by this version, and a connection of its own to it.
class FreshEmbeddedJournal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_connection = TCardJournal::EmbeddedConnectionString(m_dir.filePath(QStringLiteral("journal.db")));
        // Using the journal once makes its tables. The temporary is destroyed at the end of this
        // statement, and m_db is opened after it, so the tests start from a finished schema.
        ASSERT_EQ(TCardJournal(m_connection).Rows().size(), 0u);
        m_db.Open(m_connection, 5);
    }

    // Members are destroyed in reverse order: m_db goes before m_dir, so the connection is closed
    // by the time the directory is removed.
    QTemporaryDir m_dir;
    QString m_connection;
    TOdbcConnection m_db;
};

TEST_F(FreshEmbeddedJournal, ANewerFileIsUsedAsItIs)
{
    // Poses as a file that a later program has upgraded. It has to be written before the journal
    // below is opened, so that the journal meets the higher number.
    m_db.Execute(QStringLiteral("PRAGMA user_version = %1").arg(JournalSchemaVersion + 1));
    TCardJournal journal(m_connection);
    const TJournalReservation r = journal.Reserve(TestCard(1));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    // The number must still be the higher one after a write. Setting it back would make a later
    // program repeat steps already done.
    EXPECT_EQ(JournalVersion(m_db, TJournalDbms::SQLite), JournalSchemaVersion + 1);
}

TEST_F(FreshEmbeddedJournal, TheColumnsDescribedAreTheTableMade)
{
    TOdbcStatement info = m_db.Prepare(QStringLiteral("PRAGMA table_info(card_journal)"));
    info.Execute();
    QStringList made;
    while (info.Fetch())
        made << info.Text(2).value_or(QString());
    info.CloseCursor();
    QStringList described;
    for (const TJournalColumn &column : JournalColumns())
        described << QLatin1String(column.Name);
    // Both lists are ordered, so a column described in the wrong place fails just as a missing one
    // does. The SELECT list checked next must follow the same order.
    EXPECT_EQ(described, made);
    EXPECT_EQ(JournalSelect(JournalSchemaVersion), QStringLiteral("SELECT %1 FROM card_journal").arg(made.join(u", ")));
}

TEST(JournalSchema, ADatabaseOfAnotherKindGetsOnlyThePortableSteps)
{
    // The third entry shows that neither letter case nor a version after the name matters. An
    // unknown or empty name falls to Other, which gets no statements special to one server.
    struct
    {
        const char *Name;
        TJournalDbms Dbms;
    } const kinds[] = {
        { "SQLite", TJournalDbms::SQLite },
        { "PostgreSQL", TJournalDbms::PostgreSQL },
        { "postgresql 16.4", TJournalDbms::PostgreSQL },
        { "Microsoft SQL Server", TJournalDbms::Other },
        { "", TJournalDbms::Other },
    };
    for (const auto &kind : kinds)
        EXPECT_EQ(JournalDbms(QLatin1String(kind.Name)), kind.Dbms) << kind.Name;

    // The trigram search of each of the two is theirs alone.
    const auto all = [](TJournalDbms dbms) {
        // Collects the statements of all steps into one text, so that a word can be looked for
        // without knowing which step brings it.
        QStringList statements;
        for (const TJournalMigration &step : JournalMigrations(dbms))
            for (const QString &statement : step.Statements)
                statements << statement;
        return statements.join(u'\n');
    };
    const QString other = all(TJournalDbms::Other);
    EXPECT_TRUE(other.contains(QStringLiteral("CREATE TABLE IF NOT EXISTS card_journal (")));
    EXPECT_TRUE(other.contains(QStringLiteral("card_journal_card_number")));
    // Words that belong to one database's own search. A single one among the portable steps would
    // make the migration fail on a server that does not know it.
    for (const char *own : { "fts5", "pg_trgm", "USING gin" })
        EXPECT_FALSE(other.contains(QLatin1String(own), Qt::CaseInsensitive)) << own;
    EXPECT_TRUE(all(TJournalDbms::SQLite).contains(QStringLiteral("fts5"), Qt::CaseInsensitive));
    EXPECT_TRUE(all(TJournalDbms::PostgreSQL).contains(QStringLiteral("pg_trgm")));
}

class PostgresMigration : public ::testing::Test
{
protected:
    // Each test gets its own fixture and so its own server. A skip in SetUp also keeps the test
    // body from running, so a machine without PostgreSQL or its driver reports a skip and not a
    // failure.
    void SetUp() override
    {
        if (!m_pg.Start())
            GTEST_SKIP() << m_pg.Error().toStdString();
        try {
            m_owner.Open(m_pg.ConnectionString(), 5);
        } catch (const EOdbcError &e) {
            GTEST_SKIP() << "the PostgreSQL ODBC driver does not connect (install odbc-postgresql): "
                         << e.Message.toStdString();
        }
        // The stations' account: no owner of anything, no right to create.
        m_owner.Execute(QStringLiteral("CREATE ROLE station LOGIN"));
        // Before PostgreSQL 15 every role may create tables in the schema public by default.
        // Without this line the station could make objects there, and the checks that it makes
        // none would depend on the server's version.
        m_owner.Execute(QStringLiteral("REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    }

    QString stationConnection() const
    {
        // Relies on the text "Uid=postgres" standing in the connection string. If it did not,
        // replace would change nothing, and the tests would run as the superuser without saying
        // so.
        return m_pg.ConnectionString().replace(QStringLiteral("Uid=postgres"), QStringLiteral("Uid=station"));
    }

    // What a station's use could have made: the version's table, an index
    // of a later version.
    int64_t laterObjects()
    {
        // to_regclass gives null for a name that does not exist, where a plain query would raise
        // an error. Each part is 0 or 1: the sum is 0 if neither object is there and 1 if, say,
        // just the index is.
        return single(m_owner,
            QStringLiteral("SELECT (to_regclass('card_journal_schema') IS NOT NULL)::int"
                           " + (to_regclass('card_journal_card_number') IS NOT NULL)::int"));
    }

    PgCluster m_pg;
    TOdbcConnection m_owner;
};

TEST_F(PostgresMigration, AnOldTableIsUpgradedByTheOwnerWithEveryRowKeptWhileStationsWorkOnIt)
{
    for (const TRelease &release : releases()) {
        SCOPED_TRACE(release.Name);
        // Both releases run on the same server, so what the first pass left must go. Dropping the
        // table takes its indexes and grants along.
        m_owner.Execute(QStringLiteral("DROP TABLE IF EXISTS card_journal, card_journal_schema"));
        make(m_owner, release);
        // 1.1's grants.
        m_owner.Execute(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON card_journal TO station"));

        // A station on the old version works on it and changes no schema.
        {
            TCardJournal station(stationConnection());
            expectOldRows(station.Rows(), 0);
            const TJournalReservation r = station.Reserve(TestCard(9));
            ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
            EXPECT_EQ(station.Finish(r, 0), QString());
            // On the old schema the number of old-3 is already protected, and the digit search on
            // the next line already answers, both without the later objects.
            EXPECT_EQ(station.Reserve(TestCard(7, QStringLiteral("11 11 11 11"))).Outcome, TOutcome::Taken);
            EXPECT_EQ(station.RowsPage(digits(QStringLiteral("FEBA")), std::nullopt, 0).size(), 1u);
        }
        EXPECT_EQ(JournalVersion(m_owner, TJournalDbms::PostgreSQL), 1);
        EXPECT_EQ(laterObjects(), 0) << "the station ran DDL";

        // The owner's upgrade, twice.
        EXPECT_EQ(MigrateJournal(m_owner, TJournalDbms::PostgreSQL), 1);
        // The first call found version 1 and upgraded; this one finds the current version. The
        // version table must then still hold a single row.
        EXPECT_EQ(MigrateJournal(m_owner, TJournalDbms::PostgreSQL), JournalSchemaVersion);
        EXPECT_EQ(single(m_owner, QStringLiteral("SELECT COUNT(*) FROM card_journal_schema")), 1);
        EXPECT_EQ(JournalVersion(m_owner, TJournalDbms::PostgreSQL), JournalSchemaVersion);
        // Counts the indexes by name, so one that is missing shows as 2 and not as a slower search
        // that nobody notices.
        EXPECT_EQ(single(m_owner,
                      QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname IN ('card_journal_serial',"
                                     " 'card_journal_card_number', 'card_journal_serial_digits')")),
            3);

        // The station goes on, with the old grants (it may not read the
        // version: it takes the table as it finds it).
        TCardJournal station(stationConnection());
        // The station wrote card 9 before the upgrade, so one newer row stands ahead of the three
        // old ones and is rows[0].
        const std::vector<TJournalRow> rows = station.Rows();
        expectOldRows(rows, 1);
        EXPECT_EQ(rows[0].Card.CardNumber, 9);
        m_owner.Execute(QStringLiteral("REVOKE ALL ON card_journal FROM station"));
    }
}

TEST_F(PostgresMigration, AStationMakesNoTableOnAServerAndSaysWhatToRun)
{
    // Not even an account that could: the owner's setup makes it.
    for (const QString &connection : { stationConnection(), m_pg.ConnectionString() }) {
        TCardJournal station(connection);
        const TJournalReservation r = station.Reserve(TestCard(1));
        EXPECT_EQ(r.Outcome, TOutcome::Failed);
        // The journal's own words, as they stand: no database error around them.
        EXPECT_EQ(r.Error, QStringLiteral("发卡记录无法写入，未写卡：") + JournalSetupNeeded())
            << r.Error.toStdString();
        // The two calls fail in different ways: Reserve puts the text into its result, while Rows
        // throws. A caller of Rows has to catch EOdbcError.
        try {
            station.Rows();
            ADD_FAILURE() << "read a journal that is not there";
        } catch (const EOdbcError &e) {
            EXPECT_EQ(e.Message, JournalSetupNeeded());
        }
    }
    // Asked over the owner's connection after both accounts have tried, the superuser among them:
    // the table must still not exist.
    EXPECT_EQ(single(m_owner, QStringLiteral("SELECT (to_regclass('card_journal') IS NOT NULL)::int")), 0);
}

} // namespace
