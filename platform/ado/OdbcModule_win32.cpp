// The module that binds Windows' driver manager, odbc32. The program calls
// the narrow functions with UTF-8 texts; here each of them is served by its
// W function, the only ones that every driver manager implements in full
// (Wine's odbc32 has no SQLDriversA or SQLDriverConnectA).
#include "platform/ado/OdbcApi.h"

#include <QString>

#include <cstring>
#include <vector>

namespace {

std::u16string Wide(const SQLCHAR *text, SQLSMALLINT length)
{
    const auto *chars = reinterpret_cast<const char *>(text);
    const qsizetype n = length == SQL_NTS ? qsizetype(std::strlen(chars)) : length;
    return QString::fromUtf8(chars, n).toStdU16String();
}

// Puts text into a narrow buffer of size bytes as UTF-8, cut at a character
// and ended by a zero byte; *length gets the whole text's length in bytes.
SQLRETURN Narrow(
    const SQLWCHAR *text, SQLSMALLINT units, SQLCHAR *out, SQLSMALLINT size, SQLSMALLINT *length, SQLRETURN rc)
{
    const QByteArray utf8 = QString::fromUtf16(reinterpret_cast<const char16_t *>(text), units).toUtf8();
    if (length)
        *length = static_cast<SQLSMALLINT>(qMin<qsizetype>(utf8.size(), 32767));
    if (!out || size <= 0)
        return rc;
    qsizetype n = qMin<qsizetype>(utf8.size(), size - 1);
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(out, utf8.constData(), static_cast<size_t>(n));
    out[n] = 0;
    return n < utf8.size() && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
}

SQLSMALLINT Units(SQLSMALLINT bytes)
{
    return static_cast<SQLSMALLINT>(bytes < 0 ? 0 : bytes);
}

SQLRETURN SQL_API DriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLength, SQLCHAR *out,
    SQLSMALLINT outSize, SQLSMALLINT *outLength, SQLUSMALLINT completion)
{
    std::u16string wide = Wide(in, inLength);
    std::vector<SQLWCHAR> full(static_cast<size_t>(Units(outSize)) + 1);
    SQLSMALLINT fullLength = 0;
    const SQLRETURN rc = ::SQLDriverConnectW(dbc, window, reinterpret_cast<SQLWCHAR *>(wide.data()),
        static_cast<SQLSMALLINT>(wide.size()), out ? full.data() : nullptr, Units(outSize), &fullLength, completion);
    if (!SQL_SUCCEEDED(rc) || !out)
        return rc;
    return Narrow(full.data(), qMin(fullLength, Units(outSize)), out, outSize, outLength, rc);
}

SQLRETURN SQL_API Drivers(SQLHENV env, SQLUSMALLINT direction, SQLCHAR *description, SQLSMALLINT descriptionSize,
    SQLSMALLINT *descriptionLength, SQLCHAR *attributes, SQLSMALLINT attributesSize, SQLSMALLINT *attributesLength)
{
    std::vector<SQLWCHAR> name(static_cast<size_t>(Units(descriptionSize)) + 1);
    std::vector<SQLWCHAR> pairs(static_cast<size_t>(Units(attributesSize)) + 1);
    SQLSMALLINT nameLength = 0, pairsLength = 0;
    const SQLRETURN rc = ::SQLDriversW(env, direction, name.data(), Units(descriptionSize), &nameLength, pairs.data(),
        Units(attributesSize), &pairsLength);
    if (!SQL_SUCCEEDED(rc))
        return rc;
    SQLRETURN result = Narrow(
        name.data(), qMin(nameLength, Units(descriptionSize)), description, descriptionSize, descriptionLength, rc);
    // The attributes are "Key=Value" texts, each ended by a zero, the list by
    // another: converted as a whole, zeros and all.
    const SQLSMALLINT units = qMin(pairsLength, Units(attributesSize));
    if (attributes && attributesSize > 1) {
        const QByteArray utf8 = QString::fromUtf16(reinterpret_cast<const char16_t *>(pairs.data()), units).toUtf8();
        const qsizetype n = qMin<qsizetype>(utf8.size(), attributesSize - 2);
        std::memcpy(attributes, utf8.constData(), static_cast<size_t>(n));
        attributes[n] = 0;
        attributes[n + 1] = 0;
        if (attributesLength)
            *attributesLength = static_cast<SQLSMALLINT>(n);
    }
    return result;
}

SQLRETURN SQL_API GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR *state,
    SQLINTEGER *nativeError, SQLCHAR *text, SQLSMALLINT textSize, SQLSMALLINT *textLength)
{
    SQLWCHAR wideState[6] = {};
    std::vector<SQLWCHAR> message(static_cast<size_t>(Units(textSize)) + 1);
    SQLSMALLINT messageLength = 0;
    const SQLRETURN rc = ::SQLGetDiagRecW(
        type, handle, record, wideState, nativeError, message.data(), Units(textSize), &messageLength);
    if (!SQL_SUCCEEDED(rc))
        return rc;
    if (state)
        Narrow(wideState, 5, state, 6, nullptr, rc);
    return Narrow(message.data(), qMin(messageLength, Units(textSize)), text, textSize, textLength, rc);
}

// Only the texts among the information types differ between the narrow and
// the wide call; these are the ones the program asks for.
bool IsTextInfo(SQLUSMALLINT type)
{
    switch (type) {
    case SQL_DBMS_NAME:
    case SQL_DBMS_VER:
    case SQL_DRIVER_NAME:
    case SQL_DRIVER_VER:
    case SQL_SERVER_NAME:
    case SQL_DATABASE_NAME:
    case SQL_USER_NAME:
        return true;
    default:
        return false;
    }
}

SQLRETURN SQL_API GetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT *length)
{
    if (!IsTextInfo(type))
        return ::SQLGetInfoW(dbc, type, value, size, length);
    std::vector<SQLWCHAR> text(static_cast<size_t>(Units(size)) + 1);
    SQLSMALLINT bytes = 0;
    const SQLRETURN rc
        = ::SQLGetInfoW(dbc, type, text.data(), static_cast<SQLSMALLINT>(text.size() * sizeof(SQLWCHAR)), &bytes);
    if (!SQL_SUCCEEDED(rc))
        return rc;
    const auto units = static_cast<SQLSMALLINT>(qMin<qsizetype>(bytes / 2, Units(size)));
    return Narrow(text.data(), units, static_cast<SQLCHAR *>(value), size, length, rc);
}

} // namespace

// The entry the program finds when it loads this module (see OdbcLoader.cpp).
extern "C" __declspec(dllexport) const TOdbcApi *varnel_odbc_api()
{
    static const TOdbcApi api {
        .SQLAllocHandle = &::SQLAllocHandle,
        .SQLBindParameter = &::SQLBindParameter,
        .SQLDisconnect = &::SQLDisconnect,
        .SQLDriverConnect = &DriverConnect,
        .SQLDriverConnectW = &::SQLDriverConnectW,
        .SQLDrivers = &Drivers,
        .SQLEndTran = &::SQLEndTran,
        .SQLExecute = &::SQLExecute,
        .SQLFetch = &::SQLFetch,
        .SQLFreeHandle = &::SQLFreeHandle,
        .SQLFreeStmt = &::SQLFreeStmt,
        .SQLGetConnectAttr = &::SQLGetConnectAttrW,
        .SQLGetData = &::SQLGetData,
        .SQLGetDiagRec = &GetDiagRec,
        .SQLGetInfo = &GetInfo,
        .SQLPrepareW = &::SQLPrepareW,
        .SQLRowCount = &::SQLRowCount,
        .SQLSetConnectAttr = &::SQLSetConnectAttrW,
        .SQLSetEnvAttr = &::SQLSetEnvAttr,
        .SQLSetStmtAttr = &::SQLSetStmtAttrW,
    };
    return &api;
}
