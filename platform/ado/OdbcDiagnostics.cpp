/*
 * Reads a handle's diagnostic records one by one, counted from 1, into a list that is empty when
 * there are none.
 */
#include "platform/ado/OdbcDiagnostics.h"

QList<TOdbcDiagRecord> OdbcDiagRecords(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QList<TOdbcDiagRecord> records;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc
            = OdbcApi()->SQLGetDiagRec(handleType, handle, record, state, &nativeError, text, sizeof text, &length);
        // SQL_NO_DATA past the last record ends the loop; a text cut to the buffer still counts as
        // success and is kept.
        if (!SQL_SUCCEEDED(rc))
            break;
        records.append({ QString::fromLatin1(reinterpret_cast<const char *>(state)), nativeError,
            QString::fromUtf8(reinterpret_cast<const char *>(text)) });
    }
    return records;
}
