// From the OLE DB connection strings of the two providers the forms use to
// the connection strings of the ODBC drivers that stand in for them.
//
// Each value reaches the driver exactly as typed, or the translation refuses
// it (EOdbcValueRefused). Two parsers read the string: the driver manager's,
// which only looks for the driver and its own keys, and the driver's. Both
// must find the same pairs, so a value is written bare where both read it to
// the next ';', in braces where both read it to the closing brace, and
// refused where neither form reads back as typed.
#pragma once

#include "platform/core/SysUtils.h"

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

// The longest account, password or database name the TDS login carries, in
// UTF-16 units; the SQL Server driver cuts longer ones without a word.
inline constexpr int TdsLoginFieldMax = 128;

enum class TOdbcRefusal {
    // '}' together with ';' or a leading '{': the SQL Server driver reads a
    // braced value up to the first "};" and undoes no doubling, while the
    // driver manager ends it at the first single '}'.
    BraceWithSemicolon,
    // The Access driver reads its file name up to the first ';'.
    Semicolon,
    // The Access driver skips blanks at the start of its file name.
    LeadingBlank,
    // The Access driver takes "DSN" followed anywhere by '=' for a data
    // source name to look up.
    DsnName,
    // A leading '{' with a '}' later: the driver manager would read a braced
    // value that the Access driver does not.
    BracedFileName,
    // Longer than the TDS login carries.
    TooLong,
    // A zero character, or a character the driver manager would read as
    // ';', '{' or '}' (it parses the wide string by the low byte of each
    // UTF-16 unit). Characters names them.
    Characters,
};

// A value the driver cannot be given exactly as typed. Key is the OLE DB key
// the value came in ("Data Source", "Initial Catalog", "User ID", "Password").
class EOdbcValueRefused : public Exception
{
public:
    EOdbcValueRefused(const QString &key, TOdbcRefusal reason, const QString &characters = QString());
    QString Key;
    TOdbcRefusal Reason;
    QString Characters;
};

enum class TOdbcDriverKind { Access, SqlServer };

// What the connection backend needs to open a translated connection.
struct TOdbcTarget
{
    TOdbcDriverKind Driver = TOdbcDriverKind::SqlServer;
    // For SQLDriverConnectW (SQL Server: the driver reads narrow strings as
    // Latin-1) or, as UTF-8, SQLDriverConnect (Access).
    QString ConnectString;
    // Access: the file and the database password as typed. The Access driver
    // ignores passwords, so the backend checks it against the file itself.
    QString DatabaseFile;
    QString DatabasePassword;
};

// "Microsoft.Jet.OLEDB.4.0": the file behind "Data Source" as DBQ; the
// database password is kept apart for the backend's own check.
// "SQLOLEDB.1": "Data Source" as SERVER ("(local)" and "." are this
// computer), "Initial Catalog" as DATABASE, "User ID" and "Password" as UID
// and PWD, or "Integrated Security=SSPI" as the driver's Kerberos login.
// An empty "User ID" makes no login (the driver would log in with Kerberos
// instead). Keys that only tune the provider are dropped. Throws EOdbcValueRefused for
// a value the driver cannot take as typed, Exception for any other provider
// or a missing data source.
TOdbcTarget TranslateToOdbc(const QString &oleDbConnectionString, const TOdbcDriverNames &drivers);
