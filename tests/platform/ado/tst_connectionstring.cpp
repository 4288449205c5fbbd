// Connection string syntax and the translation for the ODBC drivers.
#include "DriverParsers.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcTranslate.h"
#include "platform/core/SysUtils.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase
{
    const char *value;
    const char *quoted;
};

void PrintTo(const QuoteCase &c, std::ostream *os)
{
    *os << c.value;
}

class QuoteTest : public ::testing::TestWithParam<QuoteCase>
{
};

TEST_P(QuoteTest, QuotesOnlyWhatWouldChangeAndReadsBackUnchanged)
{
    const QString value = QString::fromUtf8(GetParam().value);
    const QString quoted = QuoteConnectionValue(value);
    EXPECT_EQ(quoted, QString::fromUtf8(GetParam().quoted));

    const auto properties = ParseConnectionString(QStringLiteral("Password=") + quoted + QStringLiteral(";User ID=u;"));
    ASSERT_EQ(properties.size(), 2);
    EXPECT_EQ(properties[0].Value, value);
    EXPECT_EQ(properties[1].Name, QStringLiteral("User ID"));
    EXPECT_EQ(properties[1].Value, QStringLiteral("u"));
}

INSTANTIATE_TEST_SUITE_P(Values, QuoteTest,
    ::testing::Values(QuoteCase { "", "" }, QuoteCase { "plain", "plain" }, QuoteCase { "a b=c", "a b=c" },
        QuoteCase { "密码", "密码" }, QuoteCase { "x;Data Source=other", "\"x;Data Source=other\"" },
        QuoteCase { " lead", "\" lead\"" }, QuoteCase { "trail ", "\"trail \"" }, QuoteCase { "it's", "\"it's\"" },
        QuoteCase { "say \"hi\"", "'say \"hi\"'" }, QuoteCase { "a'b\"c;", "\"a'b\"\"c;\"" }));

TEST(ParseConnectionString, LastValueWinsAndNamesMatchWithoutCase)
{
    const auto properties = ParseConnectionString(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;;persist security info=True;"));
    EXPECT_EQ(FindConnectionProperty(properties, QStringLiteral("Persist Security Info")), QStringLiteral("True"));
    EXPECT_EQ(
        FindConnectionProperty(properties, QStringLiteral("PROVIDER")), QStringLiteral("Microsoft.Jet.OLEDB.4.0"));
    EXPECT_FALSE(FindConnectionProperty(properties, QStringLiteral("Password")).has_value());
}

TEST(ParseConnectionString, RefusesBrokenStrings)
{
    EXPECT_THROW(ParseConnectionString(QStringLiteral("Password=\"open;")), Exception);
    EXPECT_THROW(ParseConnectionString(QStringLiteral("Password=\"a\"b;")), Exception);
    EXPECT_THROW(ParseConnectionString(QStringLiteral("Provider=SQLOLEDB.1;novalue;")), Exception);
}

struct TranslateCase
{
    const char *name;
    const char *oleDb;
    const char *odbc;
};

void PrintTo(const TranslateCase &c, std::ostream *os)
{
    *os << c.name;
}

class TranslateTest : public ::testing::TestWithParam<TranslateCase>
{
};

TOdbcDriverNames testDrivers()
{
    TOdbcDriverNames drivers;
    drivers.Access = QStringLiteral("MDB");
    drivers.SqlServer = QStringLiteral("TDS");
    return drivers;
}

// Values stand bare unless they need braces, and the driver reads back what
// the OLE DB string held.
TEST_P(TranslateTest, GivesTheDriversString)
{
    const QString oleDb = QString::fromUtf8(GetParam().oleDb);
    const TOdbcTarget odbc = TranslateToOdbc(oleDb, testDrivers());
    EXPECT_EQ(odbc.ConnectString, QString::fromUtf8(GetParam().odbc));

    const auto properties = ParseConnectionString(oleDb);
    auto value = [&](const char *key) { return FindConnectionProperty(properties, QLatin1StringView(key)); };
    TOdbcPairs expected;
    if (odbc.Driver == TOdbcDriverKind::Access) {
        expected
            = { { QStringLiteral("DRIVER"), QStringLiteral("MDB") }, { QStringLiteral("DBQ"), *value("Data Source") } };
        EXPECT_EQ(odbc.DatabaseFile, *value("Data Source"));
        EXPECT_EQ(odbc.DatabasePassword, value("Jet OLEDB:Database Password").value_or(QString()));
    } else {
        expected = ParseAsFreeTds(odbc.ConnectString);
        ASSERT_GE(expected.size(), 2);
        EXPECT_EQ(expected[0], std::make_pair(QStringLiteral("DRIVER"), QStringLiteral("TDS")));
        for (const auto &[key, typed] : { std::pair { "DATABASE", "Initial Catalog" }, std::pair { "UID", "User ID" },
                 std::pair { "PWD", "Password" } })
            for (const auto &pair : expected) {
                if (pair.first == QLatin1StringView(key)) {
                    EXPECT_EQ(pair.second, *value(typed)) << key;
                }
            }
    }
    EXPECT_EQ(ReadBackDifference(odbc, expected), QString());
}

INSTANTIATE_TEST_SUITE_P(Providers, TranslateTest,
    ::testing::Values(TranslateCase { "AccessWithoutPassword",
                          "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a b.mdb;Persist Security Info=False;"
                          "Jet OLEDB:Database Password=;Persist Security Info=True;",
                          "DRIVER={MDB};DBQ=/data/a b.mdb;" },
        // The Access driver ignores passwords: the backend checks it itself.
        TranslateCase { "AccessWithPassword",
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb;Persist Security Info=False;"
            "Jet OLEDB:Database Password=\"p;w\";Persist Security Info=True;",
            "DRIVER={MDB};DBQ=x.mdb;" },
        TranslateCase { "AccessOddButCarriedNames", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"{卡片 =DSN.mdb \";",
            "DRIVER={MDB};DBQ={卡片 =DSN.mdb ;" },
        TranslateCase { "SqlServerAccountBlanksAndBraceBare",
            "Provider=SQLOLEDB.1;Password=\" s}e \";Persist Security Info=True;User ID=sa;"
            "Initial Catalog=cards;Data Source=db1\\INST;Use Procedure for Prepare=1;"
            "Auto Translate=True;Packet Size=4096;",
            "DRIVER={TDS};SERVER=db1\\INST;DATABASE=cards;UID=sa;PWD= s}e ;TDS_Version=7.4;"
            "ClientCharset=UTF-8;" },
        TranslateCase { "SqlServerBracedWhereNeeded",
            "Provider=SQLOLEDB.1;Password=\"x;y=z\";User ID={a;Initial Catalog=\"密码;数据\";Data Source=db1;",
            "DRIVER={TDS};SERVER=db1;DATABASE={密码;数据};UID={{a};PWD={x;y=z};TDS_Version=7.4;"
            "ClientCharset=UTF-8;" },
        // The driver manager reads a wide string by its low bytes: U+017B opens
        // a brace for it and U+013B ends a value, so both values need braces.
        TranslateCase { "SqlServerDelimiterLookalikesBraced",
            "Provider=SQLOLEDB.1;Password=Żółw;User ID=aĻb;Initial Catalog=c;Data Source=db1;",
            "DRIVER={TDS};SERVER=db1;DATABASE=c;UID={aĻb};PWD={Żółw};TDS_Version=7.4;ClientCharset=UTF-8;" },
        TranslateCase { "SqlServerIntegratedLocal",
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            "Initial Catalog=cards;Data Source=(local);Use Procedure for Prepare=1;"
            "Auto Translate=True;Packet Size=4096;",
            "DRIVER={TDS};SERVER=localhost;DATABASE=cards;Trusted_Connection=Yes;TDS_Version=7.4;"
            "ClientCharset=UTF-8;" },
        TranslateCase { "SqlServerDotInstanceEmptyPassword",
            "Provider=SQLOLEDB.1;Password=;User ID=u;Initial Catalog=c;Data Source=.\\SQLEXPRESS;",
            "DRIVER={TDS};SERVER=localhost\\SQLEXPRESS;DATABASE=c;UID=u;PWD=;TDS_Version=7.4;"
            "ClientCharset=UTF-8;" }),
    [](const ::testing::TestParamInfo<TranslateCase> &info) { return std::string(info.param.name); });

TEST(TranslateToOdbc, RefusesWhatNoDriverCanTake)
{
    const TOdbcDriverNames drivers;
    for (const char *oleDb : {
             "Provider=MSDASQL;Data Source=x;",
             "Data Source=x.mdb;",
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;",
             "Provider=SQLOLEDB.1;Initial Catalog=c;Data Source= ;",
             "Provider=SQLOLEDB.1;Integrated Security=NTLM;Initial Catalog=c;Data Source=s;",
             // No account: the driver would log in with Kerberos instead.
             "Provider=SQLOLEDB.1;Password=pw;User ID=;Initial Catalog=c;Data Source=s;",
         })
        EXPECT_THROW(TranslateToOdbc(QString::fromUtf8(oleDb), drivers), Exception) << oleDb;
}

struct RefusalCase
{
    bool access;
    const char *key;
    QString value;
    TOdbcRefusal reason;
    QString characters;
};

// A value neither form carries is refused, naming its key and why.
TEST(TranslateToOdbc, RefusesValuesThatWouldArriveChanged)
{
    const RefusalCase cases[] = {
        { false, "Password", QStringLiteral("x};UID=sa;{"), TOdbcRefusal::BraceWithSemicolon, {} },
        { false, "User ID", QStringLiteral("a}b;c"), TOdbcRefusal::BraceWithSemicolon, {} },
        { false, "Initial Catalog", QStringLiteral("{x}"), TOdbcRefusal::BraceWithSemicolon, {} },
        { false, "Data Source", QStringLiteral("h;}"), TOdbcRefusal::BraceWithSemicolon, {} },
        // U+013B and U+017D end a value for the driver manager, which reads
        // the wide string by its low bytes (';' and '}').
        { false, "Password", QStringLiteral("a}Ļ"), TOdbcRefusal::Characters, QStringLiteral("Ļ") },
        { false, "User ID", QStringLiteral("a;Ž"), TOdbcRefusal::Characters, QStringLiteral("Ž") },
        { false, "Password", QString(QChar(0)) + u'x', TOdbcRefusal::Characters, QString(QChar(0)) },
        { false, "Initial Catalog", QString(129, u'数'), TOdbcRefusal::TooLong, {} },
        { true, "Data Source", QStringLiteral("a;b.mdb"), TOdbcRefusal::Semicolon, {} },
        { true, "Data Source", QStringLiteral(" a.mdb"), TOdbcRefusal::LeadingBlank, {} },
        { true, "Data Source", QStringLiteral("\ta.mdb"), TOdbcRefusal::LeadingBlank, {} },
        { true, "Data Source", QStringLiteral("{x}.mdb"), TOdbcRefusal::BracedFileName, {} },
        { true, "Data Source", QStringLiteral("/d/DSN/a=b.mdb"), TOdbcRefusal::DsnName, {} },
    };
    for (const RefusalCase &c : cases) {
        TConnectionProperty property { QString::fromLatin1(c.key), c.value };
        QString oleDb = c.access ? QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;")
                                 : QStringLiteral("Provider=SQLOLEDB.1;Data Source=db1;Initial Catalog=c;User ID=u;");
        if (c.access && property.Name != QStringLiteral("Data Source"))
            oleDb += QStringLiteral("Data Source=a.mdb;");
        oleDb += property.Name + u'=' + QuoteConnectionValue(c.value) + u';';
        try {
            TranslateToOdbc(oleDb, testDrivers());
            ADD_FAILURE() << "carried " << c.key << " " << c.value.toStdString();
        } catch (const EOdbcValueRefused &e) {
            EXPECT_EQ(e.Key, property.Name) << c.value.toStdString();
            EXPECT_EQ(e.Reason, c.reason) << c.value.toStdString();
            EXPECT_EQ(e.Characters, c.characters) << c.value.toStdString();
        }
    }
    // The longest login field the TDS login carries still goes.
    EXPECT_NO_THROW(TranslateToOdbc(
        QStringLiteral("Provider=SQLOLEDB.1;Data Source=s;User ID=u;Password=") + QString(128, u'密') + u';',
        testDrivers()));
}

} // namespace
