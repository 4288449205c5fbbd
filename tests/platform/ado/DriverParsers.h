// How the installed ODBC stack reads a connection string, written down from
// the behaviour of unixODBC 2.3.11, FreeTDS 1.3.17 and MDBTools 1.0.0, so
// that tests and the fuzz target can read back what the translation emits.
// The login tests against the TDS fixture check these readings against the
// real driver.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

using TOdbcPairs = QList<std::pair<QString, QString>>;

// The driver manager: pairs in their order (it keeps the last value of a
// repeated key). Blanks and ';' before a key are skipped, the key runs to '=',
// a value in braces runs to the first '}' not doubled ("}}" reads as '}'),
// any other value to the next ';'. Text after a closing brace starts the next
// key.
TOdbcPairs ParseAsDriverManager(const QByteArray &text);

// What the driver manager parses of a wide connection string: the low byte
// of each UTF-16 unit, up to the first zero byte.
QByteArray DriverManagerView(const QString &wide);

// The SQL Server driver: ';' runs before a key are skipped, blanks at the
// key's start too, the key runs to '='; a value opening with '{' runs to the
// first "};" (or the end) with nothing undone, any other value to the next
// ';'.
TOdbcPairs ParseAsFreeTds(const QString &text);

// The Access driver: it finds "DSN" anywhere and, when a '=' follows, reads
// a data source name; else it finds "DBQ" anywhere and reads the file name
// after the next '=', blanks at its start skipped, up to the next ';'.
struct TMdbToolsReading
{
    bool IsDsn = false;
    bool Found = false;
    QString Value;
};
TMdbToolsReading ParseAsMdbTools(const QString &text);

struct TOdbcTarget;

// Empty when the translated connection reads back as expected, else what
// differs. The driver must read exactly the expected pairs (SQL Server) or
// the expected DBQ (Access, the second expected pair); the driver manager,
// which reads the wide string by its low bytes, must find the expected
// driver first and no key that was not emitted.
QString ReadBackDifference(const TOdbcTarget &connection, const TOdbcPairs &expected);
