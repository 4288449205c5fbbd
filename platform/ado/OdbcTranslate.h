// From the OLE DB connection strings of the two providers the forms use to
// the connection strings of the ODBC drivers that stand in for them.
#pragma once

#include <QString>

// The names under which the driver manager knows the two drivers.
struct TOdbcDriverNames
{
    QString Access = QStringLiteral("MDBTools"); // Access files
    QString SqlServer = QStringLiteral("FreeTDS"); // SQL Server
};

// The TDS protocol version asked of the server. Naming one keeps the login
// time-out in force: when left to find the version itself, the driver tries
// again after a silent server without any bound.
inline constexpr const char *TdsVersion = "7.4";

// "Microsoft.Jet.OLEDB.4.0": the file behind "Data Source" as DBQ, the
// database password as PWD.
// "SQLOLEDB.1": "Data Source" as SERVER ("(local)" and "." are this
// computer), "Initial Catalog" as DATABASE, "User ID" and "Password" as UID
// and PWD, or "Integrated Security=SSPI" as the driver's Kerberos login.
// Keys that only tune the provider are dropped. Throws Exception for any
// other provider, a missing data source or a value the driver cannot take.
QString TranslateToOdbc(const QString &oleDbConnectionString, const TOdbcDriverNames &drivers);

// The value as an ODBC connection string needs it: in braces, with '}'
// doubled, when it holds ';', '{', '}' or blanks at either end.
QString QuoteOdbcValue(const QString &value);
