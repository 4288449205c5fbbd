// The calls of the ODBC driver manager the program makes (unixODBC; on
// Windows the system's odbc32). The driver manager (libodbc and what it
// pulls in) is reached through the module libvarnel_odbc.so
// (libvarnel_odbc.dll) beside the program, loaded by the first connection: only
// the database settings and the card journal connect, neither at start, so
// that a start of the program does not pay for loading it.
#pragma once

// sql.h and its kin, as the system needs them included (posix/, win32/).
#include "OdbcSystem.h"

// Each member is the driver manager's function of the same name.
struct TOdbcApi
{
    decltype(&::SQLAllocHandle) SQLAllocHandle;
    decltype(&::SQLBindParameter) SQLBindParameter;
    decltype(&::SQLDisconnect) SQLDisconnect;
    decltype(&::SQLDriverConnect) SQLDriverConnect;
    decltype(&::SQLDriverConnectW) SQLDriverConnectW;
    decltype(&::SQLDrivers) SQLDrivers;
    decltype(&::SQLEndTran) SQLEndTran;
    decltype(&::SQLExecute) SQLExecute;
    decltype(&::SQLFetch) SQLFetch;
    decltype(&::SQLFreeHandle) SQLFreeHandle;
    decltype(&::SQLFreeStmt) SQLFreeStmt;
    decltype(&::SQLGetConnectAttr) SQLGetConnectAttr;
    decltype(&::SQLGetData) SQLGetData;
    decltype(&::SQLGetDiagRec) SQLGetDiagRec;
    decltype(&::SQLGetInfo) SQLGetInfo;
    decltype(&::SQLPrepareW) SQLPrepareW;
    decltype(&::SQLRowCount) SQLRowCount;
    decltype(&::SQLSetConnectAttr) SQLSetConnectAttr;
    decltype(&::SQLSetEnvAttr) SQLSetEnvAttr;
    decltype(&::SQLSetStmtAttr) SQLSetStmtAttr;
};

// The driver manager, loaded by the first call and kept for the rest of the
// run; nullptr when the module or the driver manager cannot be loaded.
const TOdbcApi *OdbcApi();
