// The diagnostic records a failed call of the driver manager leaves on its
// handle, as both connection backends read them for their error messages.
#pragma once

#include "platform/ado/OdbcApi.h"

#include <QList>
#include <QString>

#include <cstdint>

struct TOdbcDiagRecord
{
    QString State; // the SQLSTATE, five characters
    int32_t NativeError = 0;
    QString Message; // as the driver manager or the driver wrote it
};

// The records on handle from the last call, in the driver manager's order.
// Only once the driver manager is loaded (OdbcApi() is not nullptr).
QList<TOdbcDiagRecord> OdbcDiagRecords(SQLSMALLINT handleType, SQLHANDLE handle);
