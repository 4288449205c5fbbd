// The journal's ODBC connection on Windows' driver manager: through Wine's
// odbc32 to unixODBC and Debian's SQLite and PostgreSQL drivers, with the
// W functions only.
#include "platform/ado/OdbcConnection.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void roundTrip(const QString &connectionString)
{
    TOdbcConnection db;
    db.Open(connectionString, 5);
    ASSERT_TRUE(db.Connected());
    db.Execute(QStringLiteral("DROP TABLE IF EXISTS windows_journal"));
    db.Execute(QStringLiteral("CREATE TABLE windows_journal (id INTEGER, operator VARCHAR(40))"));
    TOdbcStatement insert = db.Prepare(QStringLiteral("INSERT INTO windows_journal (id, operator) VALUES (?, ?)"));
    insert.BindInt(1, 7);
    insert.BindText(2, QStringLiteral("操作员"));
    insert.Execute();
    TOdbcStatement select = db.Prepare(QStringLiteral("SELECT id, operator FROM windows_journal"));
    select.Execute();
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.Int(1), 7);
    EXPECT_EQ(select.Text(2), QStringLiteral("操作员"));
    EXPECT_FALSE(select.Fetch());
}

TEST(WindowsJournal, SqliteThroughOdbc32)
{
    // Wine's odbc32 hands the string to a Linux driver, which takes the
    // file's Unix path.
    const QString dir = qEnvironmentVariable("VARNEL_WINDOWS_UNIX_TMP");
    if (dir.isEmpty())
        GTEST_SKIP() << "run through ctest, whose fixture names a Unix folder (VARNEL_WINDOWS_UNIX_TMP)";
    roundTrip(QStringLiteral("Driver={SQLite3};Database=%1/journal.db;").arg(dir));
}

TEST(WindowsJournal, PostgresqlThroughOdbc32)
{
    const QString connection = qEnvironmentVariable("VARNEL_WINDOWS_PG");
    if (connection.isEmpty())
        GTEST_SKIP() << "no PostgreSQL server: the fixture starts one where postgresql-15 is installed";
    roundTrip(connection);
}

TEST(WindowsJournal, AFailedConnectionIsAnError)
{
    TOdbcConnection db;
    EXPECT_THROW(db.Open(QStringLiteral("Driver={No Such Driver};Database=x;"), 2), EOdbcError);
}

} // namespace
