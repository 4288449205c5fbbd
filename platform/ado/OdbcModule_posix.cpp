// The module that binds the driver manager: the only part of the program
// linked with libodbc.
#include "platform/ado/OdbcApi.h"

// The entry the program finds when it loads this module (see OdbcLoader.cpp).
extern "C" __attribute__((visibility("default"))) const TOdbcApi *varnel_odbc_api()
{
    static const TOdbcApi api {
        .SQLAllocHandle = &::SQLAllocHandle,
        .SQLBindParameter = &::SQLBindParameter,
        .SQLDisconnect = &::SQLDisconnect,
        .SQLDriverConnect = &::SQLDriverConnect,
        .SQLDriverConnectW = &::SQLDriverConnectW,
        .SQLDrivers = &::SQLDrivers,
        .SQLEndTran = &::SQLEndTran,
        .SQLExecute = &::SQLExecute,
        .SQLFetch = &::SQLFetch,
        .SQLFreeHandle = &::SQLFreeHandle,
        .SQLFreeStmt = &::SQLFreeStmt,
        .SQLGetConnectAttr = &::SQLGetConnectAttr,
        .SQLGetData = &::SQLGetData,
        .SQLGetDiagRec = &::SQLGetDiagRec,
        .SQLGetInfo = &::SQLGetInfo,
        .SQLPrepareW = &::SQLPrepareW,
        .SQLRowCount = &::SQLRowCount,
        .SQLSetConnectAttr = &::SQLSetConnectAttr,
        .SQLSetEnvAttr = &::SQLSetEnvAttr,
        .SQLSetStmtAttr = &::SQLSetStmtAttr,
    };
    return &api;
}
