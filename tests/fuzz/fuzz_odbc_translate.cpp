// The OLE DB string's parse and its translation for the ODBC drivers: what
// the translation emits, read back the way the driver manager and the driver
// read it, gives the OLE DB string's values, or the translation refuses.
//
// Input: a mode byte, then either a whole OLE DB string (mode 0, UTF-8) or
// the dialog's four fields (name, server, account, password) separated by
// U+0001, as UTF-8 (mode 1-3) or UTF-16LE (mode 4-6, to reach every code
// unit), built into the Access, SQL Server or integrated string.
#include "DriverParsers.h"
#include "dbconfig/DBConnectionString.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcTranslate.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QString decode(const QByteArray &bytes, bool wide)
{
    if (!wide)
        return QString::fromUtf8(bytes);
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return text;
}

[[noreturn]] void fail(const QString &what, const QString &oleDb, const TOdbcTarget &odbc)
{
    qFatal("%s\nOLE DB: %s\nODBC:   %s", qPrintable(what), qPrintable(oleDb), qPrintable(odbc.ConnectString));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 7;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QString oleDb;
    if (mode == 0) {
        oleDb = QString::fromUtf8(rest);
    } else {
        QStringList parts = decode(rest, mode > 3).split(QChar(1));
        while (parts.size() < 4)
            parts.append(QString());
        const QString &name = parts[0];
        const QString &server = parts[1];
        const QString &account = parts[2];
        const QString &password = parts[3];
        switch ((mode - 1) % 3) {
        case 0:
            oleDb = AccessConnectionString(name, password);
            break;
        case 1:
            oleDb = SqlServerConnectionString(name, server, account, password);
            break;
        default:
            oleDb = SqlServerIntegratedConnectionString(name, server);
            break;
        }
    }

    QList<TConnectionProperty> properties;
    try {
        properties = ParseConnectionString(oleDb);
    } catch (const Exception &) {
        if (mode != 0)
            qFatal("the dialog built a string its own parser refuses: %s", qPrintable(oleDb));
        return 0;
    }
    const TOdbcDriverNames drivers;
    TOdbcTarget odbc;
    try {
        odbc = TranslateToOdbc(oleDb, drivers);
    } catch (const Exception &) {
        return 0; // refused, or not a string for these drivers
    }
    auto value = [&](const char *key) {
        return FindConnectionProperty(properties, QLatin1StringView(key)).value_or(QString());
    };

    TOdbcPairs expected;
    if (odbc.Driver == TOdbcDriverKind::Access) {
        expected = { { QStringLiteral("DRIVER"), drivers.Access }, { QStringLiteral("DBQ"), value("Data Source") } };
        if (odbc.DatabasePassword != value("Jet OLEDB:Database Password"))
            fail(QStringLiteral("database password changed"), oleDb, odbc);
    } else {
        // The driver's reading gives the keys; their values must be the OLE DB ones.
        const TOdbcPairs read = ParseAsFreeTds(odbc.ConnectString);
        QStringList keys;
        for (const auto &pair : read)
            keys.append(pair.first);
        QStringList wantedKeys { QStringLiteral("DRIVER"), QStringLiteral("SERVER") };
        if (!value("Initial Catalog").isEmpty())
            wantedKeys.append(QStringLiteral("DATABASE"));
        if (FindConnectionProperty(properties, QStringLiteral("Integrated Security")))
            wantedKeys.append(QStringLiteral("Trusted_Connection"));
        else
            wantedKeys << QStringLiteral("UID") << QStringLiteral("PWD");
        wantedKeys << QStringLiteral("TDS_Version") << QStringLiteral("ClientCharset");
        if (keys != wantedKeys)
            fail(QStringLiteral("the driver reads the keys ") + keys.join(u','), oleDb, odbc);
        for (const auto &[key, read] : read) {
            QString wanted = read;
            if (key == QStringLiteral("DRIVER"))
                wanted = drivers.SqlServer;
            else if (key == QStringLiteral("DATABASE"))
                wanted = value("Initial Catalog");
            else if (key == QStringLiteral("UID"))
                wanted = value("User ID");
            else if (key == QStringLiteral("PWD"))
                wanted = value("Password");
            else if (key == QStringLiteral("SERVER") && !read.startsWith(QStringLiteral("localhost")))
                wanted = value("Data Source");
            if (read != wanted)
                fail(QStringLiteral("the driver reads %1=[%2]").arg(key, read), oleDb, odbc);
            expected.append({ key, wanted });
        }
    }
    const QString difference = ReadBackDifference(odbc, expected);
    if (!difference.isEmpty())
        fail(difference, oleDb, odbc);
    return 0;
}
