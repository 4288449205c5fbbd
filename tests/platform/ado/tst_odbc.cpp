// The connection component on the real drivers: an Access file through the
// Access driver, SQL Server logins against loopback ports.
#include "AdoFixtures.h"
#include "LoopbackServer.h"
#include "platform/ado/ADODB.h"
#include "platform/core/SysUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString accessString(const QString &file)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False;"
                          "Jet OLEDB:Database Password=;Persist Security Info=True;")
        .arg(file);
}

QString sqlServerString(uint16_t port, bool integrated)
{
    const QString login = integrated ? QStringLiteral("Integrated Security=SSPI;Persist Security Info=False;")
                                     : QStringLiteral("Password=pw;Persist Security Info=True;User ID=sa;");
    return QStringLiteral("Provider=SQLOLEDB.1;%1Initial Catalog=cards;Data Source=127.0.0.1,%2;"
                          "Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;")
        .arg(login)
        .arg(int(port));
}

TEST(OdbcAccess, OpensARealFileUnderAChinesePathAndClosesIt)
{
    if (QString(QStringLiteral(VARNEL_TEST_MDB)).isEmpty())
        GTEST_SKIP() << "no example Access file: install fp-units-db-3.2.2 and configure again";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("数据 库")));
    const QString file = dir.filePath(QStringLiteral("数据 库/卡片.mdb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VARNEL_TEST_MDB), file));

    TADOConnection connection(nullptr);
    connection.SetConnectionString(accessString(file));
    connection.Open();
    EXPECT_TRUE(connection.Connected());
    EXPECT_THROW(connection.SetConnectionString(QStringLiteral("Data Source=other.mdb;")), Exception);
    connection.Close();
    EXPECT_FALSE(connection.Connected());

    // A string without a provider takes the component's.
    connection.SetProvider(QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    connection.SetConnectionString(QStringLiteral("Data Source=%1;").arg(file));
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    connection.SetConnected(false);
    EXPECT_FALSE(connection.Connected());
}

TEST(OdbcAccess, MissingFileRaises)
{
    QTemporaryDir dir;
    TADOConnection connection(nullptr);
    connection.SetConnectionString(accessString(dir.filePath(QStringLiteral("missing.mdb"))));
    EXPECT_THROW(connection.Open(), Exception);
    EXPECT_FALSE(connection.Connected());
}

TEST(OdbcSqlServer, RefusedPortRaisesForBothLogins)
{
    const TClosedPort closed;
    for (bool integrated : { false, true }) {
        TADOConnection connection(nullptr);
        connection.SetConnectionString(sqlServerString(closed.Port(), integrated));
        try {
            connection.Open();
            ADD_FAILURE() << "opened a refused port";
        } catch (const Exception &e) {
            EXPECT_FALSE(e.Message.isEmpty());
        }
        EXPECT_FALSE(connection.Connected());
    }
}

// A server that accepts the connection and never answers must not hold the
// caller longer than the login time-out.
TEST(OdbcSqlServer, SilentServerEndsAtTheLoginTimeOut)
{
    const TSilentServer silent;
    for (bool integrated : { false, true }) {
        TADOConnection connection(nullptr);
        EXPECT_EQ(connection.ConnectionTimeout(), 15);
        connection.SetConnectionTimeout(1);
        connection.SetConnectionString(sqlServerString(silent.Port(), integrated));
        QElapsedTimer timer;
        timer.start();
        EXPECT_THROW(connection.Open(), Exception);
        // It reached the server and waited for its answer, then gave up.
        EXPECT_GE(timer.elapsed(), 800) << "integrated: " << integrated;
        EXPECT_LT(timer.elapsed(), 10000) << "integrated: " << integrated;
        EXPECT_FALSE(connection.Connected());
    }
}

} // namespace
