// The journal's ODBC connection on Windows' driver manager, with the W
// functions only: the SQLite ODBC driver that the installer ships, as
// Windows loads it (Wine 10 and later), and through Wine's odbc32 to
// unixODBC and Debian's SQLite and PostgreSQL drivers.
#include "platform/ado/OdbcConnection.h"

#include <QDir>
#include <QFileInfo>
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

TEST(WindowsJournal, SqliteThroughTheShippedWindowsDriver)
{
    // Registered by the fixture under the installer's name, which no Linux
    // driver has: the connection can only be the Windows driver's, on a
    // Windows path.
    const QString driver = qEnvironmentVariable("VARNEL_WINDOWS_SQLITE_DRIVER");
    if (driver.isEmpty())
        GTEST_SKIP() << "Wine 10 or later loads Windows ODBC drivers; Wine 8's odbc32 reaches only Linux ones";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("journal.db")));
    roundTrip(QStringLiteral("Driver={%1};Database=%2;").arg(driver, file));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("journal.db"))).size() > 0);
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
