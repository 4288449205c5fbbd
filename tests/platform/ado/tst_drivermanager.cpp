// What the installed driver manager hands a driver: the connection
// component opens its translated strings through unixODBC's own parsing to a
// recording driver, registered under the names of the two drivers in an
// odbcinst.ini of the test's own, beside a third driver that a misread
// string would load instead. The driver's reading of what arrived must give
// every value as typed.
#include "DriverParsers.h"
#include "platform/ado/ADODB.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcTranslate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace {

struct TReceived
{
    QString Library; // the driver the driver manager loaded
    bool Wide = false;
    QString Text;
};

class DriverManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QFile ini(s_dir->filePath(QStringLiteral("odbcinst.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Recording TDS]\nDriver=%1\n[Recording MDB]\nDriver=%2\n[Other]\nDriver=%3\n")
                .arg(QStringLiteral(TDS_RECORDER), QStringLiteral(MDB_RECORDER), QStringLiteral(OTHER_RECORDER))
                .toUtf8());
        ini.close();
        QFile(s_dir->filePath(QStringLiteral("odbc.ini"))).open(QIODevice::WriteOnly);
        // Set before the driver manager is first loaded, which reads them on each connection.
        ::setenv("ODBCSYSINI", s_dir->path().toLocal8Bit().constData(), 1);
        ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
        ::setenv("ODBCINI", s_dir->filePath(QStringLiteral("odbc.ini")).toLocal8Bit().constData(), 1);
        ::setenv("VARNEL_ODBC_RECORD", record().toLocal8Bit().constData(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString record() { return s_dir->filePath(QStringLiteral("record.txt")); }

    // Opens the OLE DB string through the component; what the driver got,
    // or nothing when the component refused it before the driver manager.
    std::optional<TReceived> open(const QString &oleDb)
    {
        QFile::remove(record());
        TADOConnection connection(nullptr);
        connection.SetConnectionString(oleDb);
        try {
            connection.Open();
        } catch (const EOdbcValueRefused &) {
            EXPECT_FALSE(QFile::exists(record())) << "handed on after a refusal";
            return std::nullopt;
        }
        connection.Close();
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no driver was called for " << oleDb.toStdString();
            return std::nullopt;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        EXPECT_EQ(lines.size(), 2) << "one connection, one line";
        const QList<QByteArray> words = lines.value(0).split(' ');
        if (words.size() != 3) {
            ADD_FAILURE() << lines.value(0).toStdString();
            return std::nullopt;
        }
        TReceived received { QString::fromUtf8(words[0]), words[1] == "W", QString() };
        const QByteArray hex = QByteArray::fromHex(words[2]);
        if (received.Wide) {
            for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
                received.Text += QChar(char16_t((uint8_t(hex[i]) << 8) | uint8_t(hex[i + 1])));
        } else {
            received.Text = QString::fromUtf8(hex);
        }
        return received;
    }

    static QTemporaryDir *s_dir;
};

QTemporaryDir *DriverManagerTest::s_dir = nullptr;

QString valueOf(const TOdbcPairs &pairs, const char *key)
{
    for (const auto &[name, value] : pairs)
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return value;
    return QStringLiteral("(missing)");
}

// Each value, in each login field, reaches the SQL Server driver that the
// driver manager picked, whole, as the wide string the driver reads.
TEST_F(DriverManagerTest, TheSqlServerDriverGetsEachValueAsTyped)
{
    const QString values[] = {
        QStringLiteral("plain"),
        QStringLiteral(" lead and trail "),
        QStringLiteral("密码"),
        QStringLiteral("{open"),
        QStringLiteral("semi;colon"),
        QStringLiteral("x;DRIVER={Other}"),
        QStringLiteral("a=b;c=d"),
        QStringLiteral("Żółw"),
        QStringLiteral("ŻDRIVER={Other}"),
        QStringLiteral("xĻDRIVER={Other}"),
        QStringLiteral("ĻDRIVER={Other};"),
        QStringLiteral("aŽ;DRIVER={Other}"),
        QStringLiteral("a}b"),
        QStringLiteral("😀 emoji"),
    };
    // Refused or handed on, a value fares alike in each field; these go.
    const QString mustGo[]
        = { QStringLiteral("plain"), QStringLiteral("密码"), QStringLiteral("semi;colon"), QStringLiteral("{open"),
              QStringLiteral("a=b;c=d"), QStringLiteral("Żółw"), QStringLiteral(" lead and trail ") };
    for (const QString &value : values) {
        int handed = 0;
        for (const char *field : { "Password", "User ID", "Initial Catalog" }) {
            const QString key = QString::fromLatin1(field);
            auto typed = [&](const char *name, const char *ordinary) {
                return key == QLatin1String(name) ? value : QString::fromLatin1(ordinary);
            };
            const QString oleDb
                = QStringLiteral("Provider=SQLOLEDB.1;Password=%1;User ID=%2;Initial Catalog=%3;"
                                 "Data Source=db1;")
                      .arg(QuoteConnectionValue(typed("Password", "pw")), QuoteConnectionValue(typed("User ID", "sa")),
                          QuoteConnectionValue(typed("Initial Catalog", "cards")));
            const std::optional<TReceived> got = open(oleDb);
            if (!got)
                continue;
            ++handed;
            SCOPED_TRACE(std::string(field) + " = " + value.toStdString() + ": " + got->Text.toStdString());
            EXPECT_EQ(got->Library, QStringLiteral("libtdsodbc.so"));
            EXPECT_TRUE(got->Wide);
            const TOdbcPairs pairs = ParseAsFreeTds(got->Text);
            EXPECT_EQ(valueOf(pairs, "PWD"), typed("Password", "pw"));
            EXPECT_EQ(valueOf(pairs, "UID"), typed("User ID", "sa"));
            EXPECT_EQ(valueOf(pairs, "DATABASE"), typed("Initial Catalog", "cards"));
            EXPECT_EQ(valueOf(pairs, "SERVER"), QStringLiteral("db1"));
        }
        EXPECT_TRUE(handed == 0 || handed == 3) << value.toStdString() << " went in " << handed << " fields";
        if (std::find(std::begin(mustGo), std::end(mustGo), value) != std::end(mustGo)) {
            EXPECT_EQ(handed, 3) << value.toStdString();
        }
    }
}

// File names reach the Access driver the driver manager picked, as UTF-8.
TEST_F(DriverManagerTest, TheAccessDriverGetsTheFileAsTyped)
{
    const QString files[] = {
        QStringLiteral("/data/a b.mdb"),
        QStringLiteral("/数据/卡片.mdb"),
        QStringLiteral("{卡片 =x.mdb"),
        QStringLiteral("/d/Ż{x}.mdb"),
        QStringLiteral("/d/xĻDRIVER={Other}.mdb"),
    };
    for (const QString &file : files) {
        const std::optional<TReceived> got
            = open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(QuoteConnectionValue(file)));
        ASSERT_TRUE(got.has_value()) << file.toStdString();
        SCOPED_TRACE(file.toStdString() + ": " + got->Text.toStdString());
        EXPECT_EQ(got->Library, QStringLiteral("libmdbodbc.so"));
        EXPECT_FALSE(got->Wide);
        const TMdbToolsReading reading = ParseAsMdbTools(got->Text);
        EXPECT_FALSE(reading.IsDsn);
        EXPECT_EQ(reading.Value, file);
    }
}

} // namespace
