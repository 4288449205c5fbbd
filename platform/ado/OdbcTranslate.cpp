#include "platform/ado/OdbcTranslate.h"

#include "platform/ado/ConnectionString.h"

namespace {

QString property(const QList<TConnectionProperty> &properties, const QString &name)
{
    return FindConnectionProperty(properties, name).value_or(QString());
}

// The string as the driver manager parses a wide connection string: the low
// byte of each UTF-16 unit, ending at the first zero byte.
QByteArray managerView(const QString &value)
{
    QByteArray bytes;
    for (QChar c : value) {
        const char low = char(c.unicode() & 0xFF);
        if (low == 0)
            break;
        bytes += low;
    }
    return bytes;
}

// Characters beyond Latin-1 that the driver manager reads as a delimiter.
QString delimiterLookalikes(const QString &value)
{
    QString found;
    for (QChar c : value) {
        const ushort unit = c.unicode();
        if ((unit & 0xFF) == 0)
            break;
        const char low = char(unit & 0xFF);
        if (unit > 0xFF && (low == ';' || low == '{' || low == '}') && !found.contains(c))
            found += c;
    }
    return found;
}

// A value for the SQL Server driver, which reads a bare value up to the next
// ';' and a braced one up to the first "};", keeping everything in between.
// The driver manager reads a braced value up to the first single '}'.
QString tdsValue(const QString &key, const QString &value, bool loginField)
{
    if (value.contains(QChar(0)))
        throw EOdbcValueRefused(key, TOdbcRefusal::Characters, QString(QChar(0)));
    if (loginField && value.size() > TdsLoginFieldMax)
        throw EOdbcValueRefused(key, TOdbcRefusal::TooLong);
    const QByteArray manager = managerView(value);
    if (!value.contains(u';') && !value.startsWith(u'{') && !manager.contains(';') && !manager.startsWith('{'))
        return value;
    if (!value.contains(u'}') && !manager.contains('}'))
        return u'{' + value + u'}';
    if (value.contains(u'}') && (value.contains(u';') || value.startsWith(u'{')))
        throw EOdbcValueRefused(key, TOdbcRefusal::BraceWithSemicolon);
    throw EOdbcValueRefused(key, TOdbcRefusal::Characters, delimiterLookalikes(value));
}

// The driver name stands in braces; a name the braces cannot hold is a
// broken installation, not the operator's input.
QString driverKey(const QString &name)
{
    if (name.isEmpty() || name.contains(u'}') || name.contains(QChar(0)))
        throw Exception(QStringLiteral("The ODBC driver name \"%1\" cannot be used.").arg(name));
    return QStringLiteral("DRIVER={%1};").arg(name);
}

bool isCBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

TOdbcTarget accessConnection(const QList<TConnectionProperty> &properties, const TOdbcDriverNames &drivers)
{
    const QString key = QStringLiteral("Data Source");
    const QString file = property(properties, key);
    if (file.isEmpty())
        throw Exception(QStringLiteral("No database file is named (Data Source)."));
    // The Access driver finds "DSN" and then "DBQ" anywhere in the string,
    // skips blanks after the '=' and reads up to the next ';'; it knows no
    // braces. The driver manager does, and must see no key of its own.
    if (file.contains(QChar(0)))
        throw EOdbcValueRefused(key, TOdbcRefusal::Characters, QString(QChar(0)));
    if (file.contains(u';'))
        throw EOdbcValueRefused(key, TOdbcRefusal::Semicolon);
    if (isCBlank(file.front()))
        throw EOdbcValueRefused(key, TOdbcRefusal::LeadingBlank);
    if (file.startsWith(u'{') && file.contains(u'}'))
        throw EOdbcValueRefused(key, TOdbcRefusal::BracedFileName);
    const QString prefix = driverKey(drivers.Access) + QStringLiteral("DBQ=");
    const QString odbc = prefix + file + u';';
    const qsizetype dsn = odbc.indexOf(QStringLiteral("DSN"));
    if (dsn >= 0 && odbc.indexOf(u'=', dsn) >= 0) {
        if (dsn < prefix.size())
            throw Exception(QStringLiteral("The ODBC driver name \"%1\" cannot be used.").arg(drivers.Access));
        throw EOdbcValueRefused(key, TOdbcRefusal::DsnName);
    }
    if (odbc.indexOf(QStringLiteral("DBQ")) != prefix.size() - 4)
        throw Exception(QStringLiteral("The ODBC driver name \"%1\" cannot be used.").arg(drivers.Access));

    TOdbcTarget connection;
    connection.Driver = TOdbcDriverKind::Access;
    connection.ConnectString = odbc;
    connection.DatabaseFile = file;
    connection.DatabasePassword = property(properties, QStringLiteral("Jet OLEDB:Database Password"));
    return connection;
}

// SQL Server names this computer "(local)" or "."; the TDS driver wants a
// host name, so those become "localhost", an instance name kept.
QString serverHost(const QString &dataSource)
{
    const qsizetype backslash = dataSource.indexOf(u'\\');
    const QString host = backslash < 0 ? dataSource : dataSource.left(backslash);
    const QString rest = backslash < 0 ? QString() : dataSource.mid(backslash);
    const QString trimmedHost = host.trimmed();
    if (trimmedHost.compare(QStringLiteral("(local)"), Qt::CaseInsensitive) == 0 || trimmedHost == QStringLiteral("."))
        return QStringLiteral("localhost") + rest;
    return dataSource;
}

TOdbcTarget sqlServerConnection(const QList<TConnectionProperty> &properties, const TOdbcDriverNames &drivers)
{
    const QString serverKey = QStringLiteral("Data Source");
    const QString server = property(properties, serverKey);
    if (server.trimmed().isEmpty())
        throw Exception(QStringLiteral("No database server is named (Data Source)."));
    QString odbc = driverKey(drivers.SqlServer)
        + QStringLiteral("SERVER=%1;").arg(tdsValue(serverKey, serverHost(server), false));
    const QString databaseKey = QStringLiteral("Initial Catalog");
    const QString database = property(properties, databaseKey);
    if (!database.isEmpty())
        odbc += QStringLiteral("DATABASE=%1;").arg(tdsValue(databaseKey, database, true));
    const std::optional<QString> integrated = FindConnectionProperty(properties, QStringLiteral("Integrated Security"));
    if (integrated) {
        if (integrated->trimmed().compare(QStringLiteral("SSPI"), Qt::CaseInsensitive) != 0)
            throw Exception(QStringLiteral("Integrated Security=%1 is not supported; use SSPI.").arg(*integrated));
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        const QString accountKey = QStringLiteral("User ID");
        const QString passwordKey = QStringLiteral("Password");
        // With no account the SQL Server driver logs in with Kerberos, which
        // is the other login, not this one: this login cannot be made.
        if (property(properties, accountKey).isEmpty())
            throw Exception(QStringLiteral("Login failed: no account (User ID) is given."));
        odbc += QStringLiteral("UID=%1;PWD=%2;")
                    .arg(tdsValue(accountKey, property(properties, accountKey), true),
                        tdsValue(passwordKey, property(properties, passwordKey), true));
    }
    // Results the driver returns as narrow text come as UTF-8.
    odbc += QStringLiteral("TDS_Version=%1;ClientCharset=UTF-8;").arg(QLatin1StringView(TdsVersion));

    TOdbcTarget connection;
    connection.Driver = TOdbcDriverKind::SqlServer;
    connection.ConnectString = odbc;
    return connection;
}

} // namespace

EOdbcValueRefused::EOdbcValueRefused(const QString &key, TOdbcRefusal reason, const QString &characters)
    : Exception(QStringLiteral("The value of \"%1\" cannot reach the ODBC driver as typed.").arg(key))
    , Key(key)
    , Reason(reason)
    , Characters(characters)
{
}

TOdbcTarget TranslateToOdbc(const QString &oleDbConnectionString, const TOdbcDriverNames &drivers)
{
    const QList<TConnectionProperty> properties = ParseConnectionString(oleDbConnectionString);
    const QString provider = property(properties, QStringLiteral("Provider")).trimmed();
    if (provider.compare(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) == 0)
        return accessConnection(properties, drivers);
    if (provider.compare(QStringLiteral("SQLOLEDB.1"), Qt::CaseInsensitive) == 0
        || provider.compare(QStringLiteral("SQLOLEDB"), Qt::CaseInsensitive) == 0)
        return sqlServerConnection(properties, drivers);
    throw Exception(
        QStringLiteral("Provider cannot be found. It may not be properly installed: \"%1\".").arg(provider));
}
