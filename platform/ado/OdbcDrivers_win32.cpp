// Windows lists its drivers by name only; the attributes carry no library.
#include "platform/ado/OdbcDrivers.h"

TOdbcDriverNames InstalledOdbcDrivers(SQLHENV env)
{
    QStringList installed;
    SQLCHAR description[256];
    SQLCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The module's SQLDrivers is SQLDriversW, with the texts as UTF-8.
    while (SQL_SUCCEEDED(OdbcApi()->SQLDrivers(env, direction, description, sizeof description, &descriptionLength,
        attributes, sizeof attributes, &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        installed.append(QString::fromUtf8(reinterpret_cast<const char *>(description)));
    }
    return WindowsDriverNames(installed);
}
