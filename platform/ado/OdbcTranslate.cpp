#include "platform/ado/OdbcTranslate.h"

#include "platform/ado/ConnectionString.h"
#include "platform/core/SysUtils.h"

namespace {

QString property(const QList<TConnectionProperty> &properties, const QString &name)
{
    return FindConnectionProperty(properties, name).value_or(QString());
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

QString accessString(const QList<TConnectionProperty> &properties, const TOdbcDriverNames &drivers)
{
    const QString file = property(properties, QStringLiteral("Data Source"));
    if (file.isEmpty())
        throw Exception(QStringLiteral("No database file is named (Data Source)."));
    // The Access driver reads DBQ up to the first ';' and knows no braces.
    if (file.contains(u';'))
        throw Exception(QStringLiteral("The database file name \"%1\" holds a ';', which the Access driver cannot "
                                       "take.")
                            .arg(file));
    QString odbc = QStringLiteral("DRIVER={%1};DBQ=%2;").arg(drivers.Access, file);
    const QString password = property(properties, QStringLiteral("Jet OLEDB:Database Password"));
    if (!password.isEmpty())
        odbc += QStringLiteral("PWD=%1;").arg(QuoteOdbcValue(password));
    return odbc;
}

QString sqlServerString(const QList<TConnectionProperty> &properties, const TOdbcDriverNames &drivers)
{
    const QString server = property(properties, QStringLiteral("Data Source"));
    if (server.trimmed().isEmpty())
        throw Exception(QStringLiteral("No database server is named (Data Source)."));
    QString odbc = QStringLiteral("DRIVER={%1};SERVER=%2;").arg(drivers.SqlServer, QuoteOdbcValue(serverHost(server)));
    const QString database = property(properties, QStringLiteral("Initial Catalog"));
    if (!database.isEmpty())
        odbc += QStringLiteral("DATABASE=%1;").arg(QuoteOdbcValue(database));
    const std::optional<QString> integrated = FindConnectionProperty(properties, QStringLiteral("Integrated Security"));
    if (integrated) {
        if (integrated->trimmed().compare(QStringLiteral("SSPI"), Qt::CaseInsensitive) != 0)
            throw Exception(QStringLiteral("Integrated Security=%1 is not supported; use SSPI.").arg(*integrated));
        odbc += QStringLiteral("Trusted_Connection=Yes;");
    } else {
        odbc += QStringLiteral("UID=%1;PWD=%2;")
                    .arg(QuoteOdbcValue(property(properties, QStringLiteral("User ID"))),
                        QuoteOdbcValue(property(properties, QStringLiteral("Password"))));
    }
    // Texts go to the driver as UTF-8, the way the component hands them over.
    odbc += QStringLiteral("TDS_Version=%1;ClientCharset=UTF-8;").arg(QLatin1StringView(TdsVersion));
    return odbc;
}

} // namespace

QString QuoteOdbcValue(const QString &value)
{
    const bool needsBraces = value.contains(u';') || value.contains(u'{') || value.contains(u'}')
        || (!value.isEmpty() && (value.front() == u' ' || value.back() == u' '));
    if (!needsBraces)
        return value;
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

QString TranslateToOdbc(const QString &oleDbConnectionString, const TOdbcDriverNames &drivers)
{
    const QList<TConnectionProperty> properties = ParseConnectionString(oleDbConnectionString);
    const QString provider = property(properties, QStringLiteral("Provider")).trimmed();
    if (provider.compare(QStringLiteral("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) == 0)
        return accessString(properties, drivers);
    if (provider.compare(QStringLiteral("SQLOLEDB.1"), Qt::CaseInsensitive) == 0
        || provider.compare(QStringLiteral("SQLOLEDB"), Qt::CaseInsensitive) == 0)
        return sqlServerString(properties, drivers);
    throw Exception(
        QStringLiteral("Provider cannot be found. It may not be properly installed: \"%1\".").arg(provider));
}
