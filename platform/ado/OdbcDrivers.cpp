#include "platform/ado/OdbcDrivers.h"

#include <QRegularExpression>

TOdbcDriverNames WindowsDriverNames(const QStringList &installed)
{
    TOdbcDriverNames names;
    names.Access = QStringLiteral("Microsoft Access Driver (*.mdb)");
    names.SqlServer = QStringLiteral("SQL Server");
    // "ODBC Driver 18 for SQL Server" is newer than 17, which is newer than
    // the Native Client, which is newer than the driver of Windows itself.
    static const QRegularExpression odbcDriver(QStringLiteral("^ODBC Driver (\\d+) for SQL Server$"));
    static const QRegularExpression nativeClient(QStringLiteral("^SQL Server Native Client (\\d+)\\.(\\d+)$"));
    int best = 0; // 1: "SQL Server", 2xxxx: a Native Client, 3xxxx: an ODBC Driver
    bool accdb = false;
    for (const QString &name : installed) {
        int rank = 0;
        if (const QRegularExpressionMatch m = odbcDriver.match(name); m.hasMatch())
            rank = 30000 + qMin(m.captured(1).toInt(), 9999);
        else if (const QRegularExpressionMatch n = nativeClient.match(name); n.hasMatch())
            rank = 20000 + qMin(n.captured(1).toInt() * 100 + n.captured(2).toInt(), 9999);
        else if (name == QStringLiteral("SQL Server"))
            rank = 1;
        if (rank > best) {
            best = rank;
            names.SqlServer = name;
        }
        if (name == QStringLiteral("Microsoft Access Driver (*.mdb, *.accdb)")) {
            names.Access = name;
            accdb = true;
        } else if (!accdb && name == QStringLiteral("Microsoft Access Driver (*.mdb)")) {
            names.Access = name;
        }
    }
    return names;
}
