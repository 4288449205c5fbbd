// cardtool --journal-setup on a PostgreSQL server the test starts itself,
// set up as a site would: the database owned by an account of its own, the
// stations' account with a password and no right to create tables, both
// passwords only in libpq's password file (PGPASSFILE), never in a
// connection string.
#include "JournalTestCard.h"

#include "journal/CardJournal.h"
#include "journal/PgCluster.h"
#include "tools/cardtool/JournalSetup.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using TOutcome = TJournalReservation::TOutcome;

class JournalSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_pg.Start())
            GTEST_SKIP() << m_pg.Error().toStdString();
        ASSERT_TRUE(m_dir.isValid());
        // The files keep their names, the part after the last slash, and end up side by side.
        // setup() starts the copy of cardtool from this directory.
        for (const char *file : { CARDTOOL_PATH, ICCRF_PATH, ODBC_MODULE_PATH }) {
            const QString from = QString::fromUtf8(file);
            ASSERT_TRUE(QFile::copy(from, m_dir.filePath(from.section(u'/', -1))));
        }
        // The server's port is known from its connection string alone, and the connections and
        // password lines below are built with it.
        m_port = QRegularExpression(QStringLiteral("Port=(\\d+)")).match(m_pg.ConnectionString()).captured(1);
        try {
            TOdbcConnection admin;
            admin.Open(m_pg.ConnectionString(), 5);
            admin.Execute(QStringLiteral("CREATE ROLE cards_owner LOGIN PASSWORD 'owner secret'"));
            admin.Execute(QStringLiteral("CREATE ROLE station LOGIN PASSWORD 'station secret'"));
            admin.Execute(QStringLiteral("CREATE DATABASE cards OWNER cards_owner"));
            // Passwords for every account but the superuser, on TCP as a
            // site's server takes them (pg_hba.conf).
            const QString hba = single(admin, QStringLiteral("SHOW hba_file"));
            // COPY ... TO overwrites the server's rule file. PostgreSQL takes the first rule that
            // matches, so the line for postgres must stand before the one for all, or the
            // superuser would need a password too.
            admin.Execute(
                QStringLiteral("COPY (VALUES ('local all all trust'), ('host all postgres 127.0.0.1/32 trust'),"
                               " ('host all all 127.0.0.1/32 scram-sha-256')) TO '%1'")
                    .arg(hba));
            admin.Execute(QStringLiteral("SELECT pg_reload_conf()"));
        } catch (const EOdbcError &e) {
            GTEST_SKIP() << "the PostgreSQL ODBC driver does not connect (install odbc-postgresql): "
                         << e.Message.toStdString();
        }
        // The server has read the new rules once a login without its
        // password is refused.
        for (int i = 0; i < 100 && !refused(connection(QStringLiteral("station"))); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The loop above gives up after 100 tries with 50 ms between them, about 5 s. Asking once
        // more tells a server that took the rules from a wait that ran out.
        ASSERT_TRUE(refused(connection(QStringLiteral("station")))) << "the server did not take pg_hba.conf";

        QFile pass(m_dir.filePath(QStringLiteral("pgpass")));
        ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
        pass.write(QStringLiteral("127.0.0.1:%1:cards:cards_owner:owner secret\n127.0.0.1:%1:cards:station:station "
                                  "secret\n")
                .arg(m_port)
                .toUtf8());
        pass.close();
        // libpq ignores a password file that others may read.
        ASSERT_TRUE(pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

    static QString single(TOdbcConnection &c, const QString &sql)
    {
        TOdbcStatement s = c.Prepare(sql);
        s.Execute();
        const QString value = s.Fetch() ? s.Text(1).value_or(QString()) : QString();
        s.CloseCursor();
        return value;
    }

    // Carries no password, so whether a login succeeds depends on the password file that libpq
    // finds.
    QString connection(const QString &user) const
    {
        return QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=cards;Uid=%2;")
            .arg(m_port, user);
    }

    // Counts any failure to connect as a refusal, not just a wrong password.
    static bool refused(const QString &connectionString)
    {
        try {
            TOdbcConnection c;
            c.Open(connectionString, 5);
            return false;
        } catch (const EOdbcError &) {
            return true;
        }
    }

    // Runs cardtool --journal-setup as the owner and returns its exit code, leaving its output in
    // m_out and m_err. If it has not ended after 30 s the result is -1, and both still hold the
    // text of the run before.
    int setup(bool withPasswordFile)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test sets PGPASSFILE in its own process, and a child would inherit it. Removing it
        // first lets withPasswordFile alone decide.
        env.remove(QStringLiteral("PGPASSFILE"));
        env.insert(QStringLiteral("HOME"), m_dir.path()); // no ~/.pgpass of the one who runs the test
        if (withPasswordFile)
            env.insert(QStringLiteral("PGPASSFILE"), m_dir.filePath(QStringLiteral("pgpass")));
        process.setProcessEnvironment(env);
        process.start(m_dir.filePath(QStringLiteral("cardtool")),
            { QStringLiteral("--journal-setup"), connection(QStringLiteral("cards_owner")),
                QStringLiteral("--station-role"), QStringLiteral("station") });
        if (!process.waitForFinished(30000)) {
            process.kill();
            return -1;
        }
        m_out = QString::fromUtf8(process.readAllStandardOutput());
        m_err = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }

    PgCluster m_pg { PgCluster::Options { true, false } };
    QTemporaryDir m_dir;
    QString m_port;
    QString m_out, m_err;
};

} // namespace

TEST_F(JournalSetup, TheOwnerMakesTheTableAndTheStationWritesWithThePrintedGrants)
{
    // Without the file the owner's login has to fail, which shows that the later success comes
    // from the password file and not from a server that lets everyone in.
    EXPECT_EQ(setup(false), 1) << "connected without the password file";
    EXPECT_TRUE(m_err.contains(QStringLiteral("cannot connect"))) << m_err.toStdString();

    ASSERT_EQ(setup(true), 0) << m_err.toStdString();
    // The grants must be the last thing printed; what comes before them is left open.
    const QString grants = JournalGrants(QStringLiteral("cards"), QStringLiteral("public"), QStringLiteral("station"));
    EXPECT_TRUE(m_out.endsWith(grants)) << m_out.toStdString();

    // The station's password from the same file, for this process's driver.
    qputenv("PGPASSFILE", QFile::encodeName(m_dir.filePath(QStringLiteral("pgpass"))));
    {
        TCardJournal station(connection(QStringLiteral("station")));
        const TJournalReservation r = station.Reserve(TestCard(1));
        EXPECT_EQ(r.Outcome, TOutcome::Failed) << "wrote before the grants";
        EXPECT_TRUE(r.Error.contains(QStringLiteral("42501"))) << r.Error.toStdString(); // no privilege
    }
    {
        TOdbcConnection owner;
        owner.Open(connection(QStringLiteral("cards_owner")), 5);
        // Runs the printed text just as an administrator would paste it, one line at a time, so a
        // statement spread over two lines would fail here. Lines that start with -- are SQL
        // comments and are skipped.
        for (const QString &line : m_out.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("--")))
                owner.Execute(line);
    }
    TCardJournal station(connection(QStringLiteral("station")));
    const TJournalReservation r = station.Reserve(TestCard(2));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();
    EXPECT_EQ(station.Finish(r, 0), QString());
    EXPECT_EQ(station.Reserve(TestCard(2, QStringLiteral("22 22 22 22"))).Outcome, TOutcome::Taken)
        << "the unique index is there";

    // Again: nothing changes, the same grants.
    ASSERT_EQ(setup(true), 0) << m_err.toStdString();
    EXPECT_TRUE(m_out.endsWith(grants));
    // The card recorded between the two runs is still there, so running the setup again does not
    // rebuild the table.
    EXPECT_EQ(station.Rows().size(), 1u);
    qunsetenv("PGPASSFILE");
}

// PostgreSQL turns unquoted names into lower case and ends them at a space, so "Station 2" needs
// quotes and "station" does not. A quote inside a name is doubled, which keeps the third example
// one single name and not a name followed by a second statement.
TEST(JournalSetupText, NamesAreQuotedWhereTheyMustBe)
{
    EXPECT_EQ(QuotedIdentifier(QStringLiteral("station")), QStringLiteral("station"));
    EXPECT_EQ(QuotedIdentifier(QStringLiteral("Station 2")), QStringLiteral("\"Station 2\""));
    EXPECT_EQ(QuotedIdentifier(QStringLiteral("x\"; DROP TABLE card_journal; --")),
        QStringLiteral("\"x\"\"; DROP TABLE card_journal; --\""));
}
