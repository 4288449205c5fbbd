// Which of Windows' drivers stand in for the two providers, by the names the
// driver manager lists: plain logic, checked on every system.
#include "platform/ado/OdbcDrivers.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    QStringList Installed;
    QString SqlServer;
    QString Access;
};

TEST(WindowsDriverNames, TheNewestInstalledDriverOfEachProvider)
{
    const QString mdb = QStringLiteral("Microsoft Access Driver (*.mdb)");
    const QString accdb = QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)");
    const QString sqlServer = QStringLiteral("SQL Server");
    const Case cases[] = {
        { {}, sqlServer, mdb },
        { { sqlServer, mdb }, sqlServer, mdb },
        { { sqlServer, QStringLiteral("SQL Server Native Client 11.0"),
              QStringLiteral("SQL Server Native Client 10.0") },
            QStringLiteral("SQL Server Native Client 11.0"), mdb },
        { { QStringLiteral("ODBC Driver 17 for SQL Server"), QStringLiteral("ODBC Driver 18 for SQL Server"),
              QStringLiteral("SQL Server Native Client 11.0"), sqlServer },
            QStringLiteral("ODBC Driver 18 for SQL Server"), mdb },
        // 9 is older than 17: the number counts, not the text.
        { { QStringLiteral("ODBC Driver 9 for SQL Server"), QStringLiteral("ODBC Driver 17 for SQL Server") },
            QStringLiteral("ODBC Driver 17 for SQL Server"), mdb },
        { { accdb, mdb }, sqlServer, accdb },
        { { mdb, accdb }, sqlServer, accdb },
        // Names that only look alike are not the drivers.
        { { QStringLiteral("SQL Server Legacy"), QStringLiteral("ODBC Driver for SQL Server"),
              QStringLiteral("Microsoft Access Driver") },
            sqlServer, mdb },
    };
    for (const Case &c : cases) {
        const TOdbcDriverNames names = WindowsDriverNames(c.Installed);
        EXPECT_EQ(names.SqlServer, c.SqlServer) << c.Installed.join(u'|').toStdString();
        EXPECT_EQ(names.Access, c.Access) << c.Installed.join(u'|').toStdString();
    }
}

} // namespace
