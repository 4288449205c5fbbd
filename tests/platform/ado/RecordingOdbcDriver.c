/* An ODBC driver for the connection tests: it accepts every connection and
   writes what the driver manager handed it to the file that
   VARNEL_ODBC_RECORD names, one line a connection:
       <library file name> W <UTF-16 code units in hex, 4 digits each>
       <library file name> A <bytes in hex, 2 digits each>
   for SQLDriverConnectW and SQLDriverConnect. The library file name shows
   which registered driver the driver manager loaded. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static int handles; /* every handle is the address of this counter */

static void record(char kind, const void *text, size_t units, size_t unitSize)
{
    const char *path = getenv("VARNEL_ODBC_RECORD");
    Dl_info self;
    if (!path || !dladdr((void *)&record, &self) || !self.dli_fname)
        return;
    FILE *out = fopen(path, "a");
    if (!out)
        return;
    const char *name = strrchr(self.dli_fname, '/');
    fprintf(out, "%s %c ", name ? name + 1 : self.dli_fname, kind);
    for (size_t i = 0; i < units; ++i) {
        if (unitSize == 2)
            fprintf(out, "%04X", ((const SQLWCHAR *)text)[i]);
        else
            fprintf(out, "%02X", ((const SQLCHAR *)text)[i]);
    }
    fputc('\n', out);
    fclose(out);
}

static size_t length(const void *text, SQLSMALLINT given, size_t unitSize)
{
    size_t n = 0;
    if (given != SQL_NTS)
        return given < 0 ? 0 : (size_t)given;
    if (unitSize == 2)
        while (((const SQLWCHAR *)text)[n])
            ++n;
    else
        n = strlen((const char *)text);
    return n;
}

EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    (void)type;
    (void)input;
    *output = &handles;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    (void)type;
    (void)handle;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)env;
    (void)attribute;
    (void)value;
    (void)length;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)dbc;
    (void)attribute;
    (void)value;
    (void)length;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    return SQLSetConnectAttr(dbc, attribute, value, length);
}

EXPORT SQLRETURN SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength, SQLCHAR *out,
    SQLSMALLINT outMax, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    (void)dbc;
    (void)window;
    (void)out;
    (void)outMax;
    (void)completion;
    record('A', in, length(in, inLength, 1), 1);
    if (outLength)
        *outLength = 0;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR *in, SQLSMALLINT inLength, SQLWCHAR *out,
    SQLSMALLINT outMax, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    (void)dbc;
    (void)window;
    (void)out;
    (void)outMax;
    (void)completion;
    record('W', in, length(in, inLength, 2), 2);
    if (outLength)
        *outLength = 0;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLDisconnect(SQLHDBC dbc)
{
    (void)dbc;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLGetInfo(
    SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT valueMax, SQLSMALLINT *valueLength)
{
    (void)dbc;
    if (type == SQL_DRIVER_ODBC_VER && value && valueMax >= 6) {
        memcpy(value, "03.80", 6);
        if (valueLength)
            *valueLength = 5;
        return SQL_SUCCESS;
    }
    return SQL_ERROR;
}

EXPORT SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR *state,
    SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT messageMax, SQLSMALLINT *messageLength)
{
    (void)type;
    (void)handle;
    (void)record;
    (void)state;
    (void)native;
    (void)message;
    (void)messageMax;
    (void)messageLength;
    return SQL_NO_DATA;
}
