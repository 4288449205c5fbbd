// The connection component on the real drivers: an Access file through the
// Access driver, SQL Server logins against loopback ports.
#include "AdoFixtures.h"
#include "LoopbackServer.h"
#include "TdsLoginServer.h"
#include "platform/ado/ADODB.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcTranslate.h"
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

// The values as the TDS login carries them, decoded by a server that speaks
// the protocol: each arrives as typed, or the translation refuses it before
// anything is sent.
TEST(OdbcSqlServer, LoginCarriesEachValueAsTyped)
{
    TTdsLoginServer server;
    const QString hostile[] = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral(" lead and trail "),
        QStringLiteral("密码"),
        QStringLiteral("数据库 一二"),
        QStringLiteral("x};UID=sa;{"),
        QStringLiteral("a}b"),
        QStringLiteral("}}"),
        QStringLiteral("{open"),
        QStringLiteral("semi;colon"),
        QStringLiteral("x;DRIVER={Other}"),
        QStringLiteral("a=b;c=d"),
        QStringLiteral("\"quoted\" 'single'"),
        QStringLiteral("tab\tnew\nline"),
        QStringLiteral("xĻDRIVER=Other"),
        QStringLiteral("一;}"),
        QStringLiteral("😀 emoji"),
        QString(128, u'密'),
        QString(129, u'p'),
    };
    int carried = 0;
    int refused = 0;
    for (const QString &value : hostile) {
        for (const char *field : { "Password", "User ID", "Initial Catalog" }) {
            const QString key = QString::fromLatin1(field);
            // The other fields keep ordinary values, so the one tried is the cause.
            auto valueOf = [&](const QString &name, const QString &ordinary) { return name == key ? value : ordinary; };
            const QString oleDb
                = QStringLiteral("Provider=SQLOLEDB.1;Password=%1;User ID=%2;Initial Catalog=%3;"
                                 "Data Source=127.0.0.1,%4;")
                      .arg(QuoteConnectionValue(valueOf(QStringLiteral("Password"), QStringLiteral("pw"))),
                          QuoteConnectionValue(valueOf(QStringLiteral("User ID"), QStringLiteral("sa"))),
                          QuoteConnectionValue(valueOf(QStringLiteral("Initial Catalog"), QStringLiteral("cards"))))
                      .arg(int(server.Port()));
            server.ClearLogins();
            TADOConnection connection(nullptr);
            connection.SetConnectionTimeout(5);
            connection.SetConnectionString(oleDb);
            try {
                connection.Open();
            } catch (const EOdbcValueRefused &e) {
                EXPECT_EQ(e.Key, key) << value.toStdString();
                EXPECT_TRUE(server.Logins().isEmpty()) << "sent after a refusal: " << value.toStdString();
                ++refused;
                continue;
            } catch (const Exception &) {
                // No account makes no login of this kind (the driver would use Kerberos).
                EXPECT_TRUE(key == QStringLiteral("User ID") && value.isEmpty()) << value.toStdString();
                EXPECT_TRUE(server.Logins().isEmpty());
                continue;
            }
            ASSERT_TRUE(connection.Connected()) << field << " " << value.toStdString();
            connection.Close();
            const QList<TTdsLogin> logins = server.Logins();
            ASSERT_EQ(logins.size(), 1) << field << " " << value.toStdString();
            EXPECT_EQ(logins[0].Password, valueOf(QStringLiteral("Password"), QStringLiteral("pw")));
            EXPECT_EQ(logins[0].UserName, valueOf(QStringLiteral("User ID"), QStringLiteral("sa")));
            // An empty catalog is left out: the login carries none either.
            EXPECT_EQ(logins[0].Database, valueOf(QStringLiteral("Initial Catalog"), QStringLiteral("cards")));
            EXPECT_FALSE(logins[0].Sspi);
            ++carried;
        }
    }
    // Refused in each field: the three values with '}' and ';' and the one
    // past 128 characters; the empty account makes no login. All else went.
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(carried, 44);
}

// The Access driver opens a file whatever password it is given; the
// component checks the one in the file's header.
TEST(OdbcAccess, WrongDatabasePasswordIsRefused)
{
    if (QString(QStringLiteral(VARNEL_TEST_MDB)).isEmpty())
        GTEST_SKIP() << "no example Access file: install fp-units-db-3.2.2 and configure again";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("密码.mdb"));
    {
        QFile source(QStringLiteral(VARNEL_TEST_MDB));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The example file has no password, so its field holds the bare
        // obfuscation: XOR with the text sets the password "abc".
        for (int i = 0; i < 3; ++i)
            bytes[0x42 + i] = char(bytes[0x42 + i] ^ "abc"[i]);
        QFile target(file);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(bytes);
    }
    auto withPassword = [&](const QString &password) {
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False;"
                              "Jet OLEDB:Database Password=%2;Persist Security Info=True;")
            .arg(file, QuoteConnectionValue(password));
    };
    TADOConnection connection(nullptr);
    for (const QString &wrong : { QString(), QStringLiteral("ABC"), QStringLiteral("abc;") }) {
        connection.SetConnectionString(withPassword(wrong));
        EXPECT_THROW(connection.Open(), Exception) << wrong.toStdString();
        EXPECT_FALSE(connection.Connected());
    }
    connection.SetConnectionString(withPassword(QStringLiteral("abc")));
    connection.Open();
    EXPECT_TRUE(connection.Connected());
    EXPECT_TRUE(connection.PasswordChecked());
    connection.Close();
}

// File names the Access driver reads as typed open the very file; those it
// would read otherwise are refused before it is asked.
TEST(OdbcAccess, FileNamesReachTheDriverAsTyped)
{
    if (QString(QStringLiteral(VARNEL_TEST_MDB)).isEmpty())
        GTEST_SKIP() << "no example Access file: install fp-units-db-3.2.2 and configure again";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("DSN")));
    for (const QString &name : { QStringLiteral("trail.mdb "), QStringLiteral("x}y.mdb"), QStringLiteral("a=b.mdb"),
             QStringLiteral("{open.mdb"), QStringLiteral("DSN/卡片.mdb"), QStringLiteral("tab\tin.mdb"),
             QStringLiteral("DBQ=x.mdb") }) {
        const QString file = dir.filePath(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VARNEL_TEST_MDB), file)) << name.toStdString();
        TADOConnection connection(nullptr);
        connection.SetConnectionString(accessString(QuoteConnectionValue(file)));
        EXPECT_NO_THROW(connection.Open()) << name.toStdString();
        EXPECT_TRUE(connection.Connected()) << name.toStdString();
        connection.Close();
        // The driver opened this file and no other: gone, it fails.
        ASSERT_TRUE(QFile::remove(file));
        EXPECT_THROW(connection.Open(), Exception) << name.toStdString();
    }
    for (const QString &name : { QStringLiteral("DSN/a=b.mdb"), QStringLiteral("a;b.mdb") }) {
        TADOConnection connection(nullptr);
        connection.SetConnectionString(accessString(QuoteConnectionValue(dir.filePath(name))));
        EXPECT_THROW(connection.Open(), EOdbcValueRefused) << name.toStdString();
    }
}

} // namespace
