// Connection string syntax and the translation for the ODBC drivers.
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

TEST_P(TranslateTest, GivesTheDriversString)
{
    TOdbcDriverNames drivers;
    drivers.Access = QStringLiteral("MDB");
    drivers.SqlServer = QStringLiteral("TDS");
    EXPECT_EQ(TranslateToOdbc(QString::fromUtf8(GetParam().oleDb), drivers), QString::fromUtf8(GetParam().odbc));
}

INSTANTIATE_TEST_SUITE_P(Providers, TranslateTest,
    ::testing::Values(TranslateCase { "AccessWithoutPassword",
                          "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a b.mdb;Persist Security Info=False;"
                          "Jet OLEDB:Database Password=;Persist Security Info=True;",
                          "DRIVER={MDB};DBQ=/data/a b.mdb;" },
        TranslateCase { "AccessWithPassword",
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb;Persist Security Info=False;"
            "Jet OLEDB:Database Password=\"p;w\";Persist Security Info=True;",
            "DRIVER={MDB};DBQ=x.mdb;PWD={p;w};" },
        TranslateCase { "SqlServerAccount",
            "Provider=SQLOLEDB.1;Password=\" s}e \";Persist Security Info=True;User ID=sa;"
            "Initial Catalog=cards;Data Source=db1\\INST;Use Procedure for Prepare=1;"
            "Auto Translate=True;Packet Size=4096;",
            "DRIVER={TDS};SERVER=db1\\INST;DATABASE=cards;UID=sa;PWD={ s}}e };TDS_Version=7.4;"
            "ClientCharset=UTF-8;" },
        TranslateCase { "SqlServerIntegratedLocal",
            "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
            "Initial Catalog=cards;Data Source=(local);Use Procedure for Prepare=1;"
            "Auto Translate=True;Packet Size=4096;",
            "DRIVER={TDS};SERVER=localhost;DATABASE=cards;Trusted_Connection=Yes;TDS_Version=7.4;"
            "ClientCharset=UTF-8;" },
        TranslateCase { "SqlServerDotInstanceEmptyAccount",
            "Provider=SQLOLEDB.1;Password=;User ID=;Initial Catalog=c;Data Source=.\\SQLEXPRESS;",
            "DRIVER={TDS};SERVER=localhost\\SQLEXPRESS;DATABASE=c;UID=;PWD=;TDS_Version=7.4;"
            "ClientCharset=UTF-8;" }),
    [](const ::testing::TestParamInfo<TranslateCase> &info) { return std::string(info.param.name); });

TEST(TranslateToOdbc, RefusesWhatNoDriverCanTake)
{
    const TOdbcDriverNames drivers;
    for (const char *oleDb : {
             "Provider=MSDASQL;Data Source=x;",
             "Data Source=x.mdb;",
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=;",
             "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"a;b.mdb\";",
             "Provider=SQLOLEDB.1;Initial Catalog=c;Data Source= ;",
             "Provider=SQLOLEDB.1;Integrated Security=NTLM;Initial Catalog=c;Data Source=s;",
         })
        EXPECT_THROW(TranslateToOdbc(QString::fromUtf8(oleDb), drivers), Exception) << oleDb;
}

} // namespace
