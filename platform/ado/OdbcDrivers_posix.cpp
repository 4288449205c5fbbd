#include "platform/ado/OdbcDrivers.h"

#include <QFileInfo>

namespace {

const TOdbcApi &driverManager()
{
    return *OdbcApi();
}

} // namespace

// The names under which the driver manager has the two drivers installed,
// found by their library files; the usual names when a library is not listed.
TOdbcDriverNames InstalledOdbcDrivers(SQLHENV env)
{
    TOdbcDriverNames names;
    SQLCHAR description[256];
    SQLCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    bool accessFound = false;
    bool sqlServerFound = false;
    while (SQL_SUCCEEDED(driverManager().SQLDrivers(env, direction, description, sizeof description, &descriptionLength,
        attributes, sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        // The attributes are "Key=Value" texts, each ended by a zero byte.
        for (const char *attribute = reinterpret_cast<const char *>(attributes); *attribute;
            attribute += qstrlen(attribute) + 1) {
            const QString text = QString::fromUtf8(attribute);
            if (!text.startsWith(QStringLiteral("Driver="), Qt::CaseInsensitive))
                continue;
            const QString library = QFileInfo(text.mid(7)).fileName();
            const QString name = QString::fromUtf8(reinterpret_cast<const char *>(description));
            if (!accessFound && library.startsWith(QStringLiteral("libmdbodbc"))) {
                names.Access = name;
                accessFound = true;
            } else if (!sqlServerFound && library.startsWith(QStringLiteral("libtdsodbc"))) {
                names.SqlServer = name;
                sqlServerFound = true;
            }
        }
    }
    return names;
}
