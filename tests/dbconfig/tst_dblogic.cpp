// The connection strings the dialog builds, the stored form of the
// credentials and the file filter of the browse dialog.
#include "dbconfig/DBConnectionString.h"
#include "dbconfig/DBCredentials.h"
#include "dbconfig/OpenDialog.h"
#include "platform/ado/ConnectionString.h"

#include <gtest/gtest.h>

namespace {

struct StringCase
{
    const char *name;
    QString built;
    const char *expected;
};

void PrintTo(const StringCase &c, std::ostream *os)
{
    *os << c.name;
}

class ConnectionStringTest : public ::testing::TestWithParam<StringCase>
{
};

TEST_P(ConnectionStringTest, ByteForByte)
{
    EXPECT_EQ(GetParam().built, QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Dialog, ConnectionStringTest,
    ::testing::Values(
        StringCase { "AccessWithoutPassword", AccessConnectionString(QStringLiteral("/data/cards.mdb"), QString()),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/cards.mdb;Persist Security Info=False;"
            "Jet OLEDB:Database Password=;Persist Security Info=True;" },
        StringCase { "AccessWithPassword",
            AccessConnectionString(QStringLiteral("my cards.mdb"), QStringLiteral("pw12")),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=my cards.mdb;Persist Security Info=False;"
            "Jet OLEDB:Database Password=pw12;Persist Security Info=True;" },
        StringCase { "SqlServerFirstAttempt",
            SqlServerConnectionString(
                QStringLiteral("cards"), QStringLiteral("(local)"), QStringLiteral("sa"), QStringLiteral("secret")),
            "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial Catalog=cards;"
            "Data Source=(local);Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;" },
        StringCase { "SqlServerEmptyAccount",
            SqlServerConnectionString(QStringLiteral("cards"), QStringLiteral("db1"), QString(), QString()),
            "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=;Initial Catalog=cards;"
            "Data Source=db1;Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;" },
        StringCase { "SqlServerIntegrated",
            SqlServerIntegratedConnectionString(QStringLiteral("cards"), QStringLiteral("(local)")),
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=cards;"
            "Data Source=(local);Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;" },
        // Blanks around a text stay: the value is quoted to keep them.
        StringCase { "BlanksKept",
            SqlServerIntegratedConnectionString(QStringLiteral(" cards "), QStringLiteral(" db1")),
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=\" cards "
            "\";Data Source=\" db1\";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;" },
        StringCase { "QuotingAgainstAddedKeys",
            SqlServerConnectionString(QStringLiteral("cards"), QStringLiteral("db1"), QStringLiteral("o'neil"),
                QStringLiteral("x;Data Source=other")),
            "Provider=SQLOLEDB.1;Password=\"x;Data Source=other\";Persist Security Info=True;"
            "User ID=\"o'neil\";Initial Catalog=cards;Data Source=db1;Use Procedure for Prepare=1;"
            "Auto Translate=True;Packet Size=4096;" },
        StringCase { "AccessPasswordWithBothQuotes",
            AccessConnectionString(QStringLiteral("a.mdb"), QStringLiteral("a\"b'c")),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Persist Security Info=False;"
            "Jet OLEDB:Database Password=\"a\"\"b'c\";Persist Security Info=True;" }),
    [](const ::testing::TestParamInfo<StringCase> &info) { return std::string(info.param.name); });

// Whatever the operator types, the string reads back with the texts as typed
// and no key added or replaced.
TEST(ConnectionStrings, TypedTextsCannotAddOrReplaceKeys)
{
    const QString name = QStringLiteral("cards;Provider=MSDASQL");
    const QString server = QStringLiteral("'db1");
    const QString account = QStringLiteral("sa\";Integrated Security=SSPI");
    const QString password = QStringLiteral(" x;Data Source=other ");
    const auto properties = ParseConnectionString(SqlServerConnectionString(name, server, account, password));
    ASSERT_EQ(properties.size(), 9);
    EXPECT_EQ(FindConnectionProperty(properties, QStringLiteral("Provider")), QStringLiteral("SQLOLEDB.1"));
    EXPECT_EQ(FindConnectionProperty(properties, QStringLiteral("Initial Catalog")), name);
    EXPECT_EQ(FindConnectionProperty(properties, QStringLiteral("Data Source")), server);
    EXPECT_EQ(FindConnectionProperty(properties, QStringLiteral("User ID")), account);
    EXPECT_EQ(FindConnectionProperty(properties, QStringLiteral("Password")), password);
    EXPECT_FALSE(FindConnectionProperty(properties, QStringLiteral("Integrated Security")).has_value());
}

constexpr std::array<uint8_t, 8> zeroKey {};
constexpr std::array<uint8_t, 8> testKey { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };

// Reference blocks of single-block DES (FIPS 81's "Now is t" among them).
TEST(EncodeCredential, KnownDesBlocks)
{
    EXPECT_EQ(EncodeCredential(QString(), zeroKey), QStringLiteral("8CA64DE9C1B123A7"));
    EXPECT_EQ(EncodeCredential(QString(), testKey), QStringLiteral("D5D44FF720683D0D"));
    EXPECT_EQ(EncodeCredential(QStringLiteral("Now is t"), testKey), QStringLiteral("3FA40E8A984D4815"));
    // GBK C3 DC C2 EB, then four zero bytes.
    EXPECT_EQ(EncodeCredential(QStringLiteral("密码"), testKey), QStringLiteral("D7F5E65667616283"));
    EXPECT_EQ(EncodeCredential(QStringLiteral("sa"), testKey), QStringLiteral("9BE5EE2186D6B60D"));
}

TEST(EncodeCredential, EightBytesFitANinthDoesNot)
{
    EXPECT_TRUE(CredentialFits(QStringLiteral("密码密码")));
    EXPECT_TRUE(EncodeCredential(QStringLiteral("12345678"), testKey).has_value());
    EXPECT_FALSE(CredentialFits(QStringLiteral("密码密码x")));
    EXPECT_FALSE(EncodeCredential(QStringLiteral("123456789"), testKey).has_value());
    EXPECT_FALSE(EncodeCredential(QStringLiteral("密码密码x"), testKey).has_value());
}

TEST(QtFileFilter, ClassicPairsBecomeQtEntries)
{
    EXPECT_EQ(QtFileFilter(QStringLiteral("Database file (*.mdb)|*.mdb")), QStringLiteral("Database file (*.mdb)"));
    EXPECT_EQ(QtFileFilter(QStringLiteral("Logs|*.txt;*.log|All files (*.*)|*.*")),
        QStringLiteral("Logs (*.txt *.log);;All files (*.*)"));
}

} // namespace
