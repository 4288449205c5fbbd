#include "platform/ado/OdbcConnection.h"

#include "platform/ado/OdbcApi.h"
#include "platform/ado/OdbcDiagnostics.h"

#include <QStringList>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16 wide characters");

// The handles of one open connection. Statements hold the link, not the
// connection: disconnecting frees every statement of the connection inside
// the driver manager, so a statement whose link is closed must not free its
// handle again.
struct TOdbcConnection::Link
{
    SQLHENV Env = SQL_NULL_HENV;
    SQLHDBC Dbc = SQL_NULL_HDBC;
    bool Connected = false;
};

struct TOdbcStatement::Parameter
{
    enum class Kind { Unbound, Null, Text, Int } Type = Kind::Unbound;
    std::u16string Text;
    int64_t Int = 0;
    SQLLEN Indicator = 0;
};

namespace {

// Loaded by the first Open, which fails when it cannot be; nothing else
// calls the driver manager before a connection is open.
const TOdbcApi &driverManager()
{
    return *OdbcApi();
}

EOdbcError diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const QString &fallback)
{
    QStringList messages;
    QString firstState;
    int32_t firstNative = 0;
    for (const TOdbcDiagRecord &record : OdbcDiagRecords(handleType, handle)) {
        // The first record that is no warning (class 01) names the failure.
        if (firstState.isEmpty()
            || (firstState.startsWith(QLatin1String("01")) && !record.State.startsWith(QLatin1String("01")))) {
            firstState = record.State;
            firstNative = record.NativeError;
        }
        const QString message = record.Message.trimmed();
        if (!message.isEmpty() && !messages.contains(message))
            messages.append(message);
    }
    return EOdbcError(messages.isEmpty() ? fallback : messages.join(u'\n'), firstState, firstNative);
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *what)
{
    if (!SQL_SUCCEEDED(rc))
        throw diagnostics(handleType, handle, QString::fromLatin1(what));
}

std::u16string utf16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

} // namespace

EOdbcError::EOdbcError(const QString &message, QString sqlState, int32_t nativeError)
    : Exception(message)
    , SqlState(std::move(sqlState))
    , NativeError(nativeError)
{
}

bool EOdbcError::ConnectionLost() const
{
    return SqlState.startsWith(QLatin1String("08")) || SqlState == QLatin1String("HYT00")
        || SqlState == QLatin1String("HYT01");
}

TOdbcConnection::TOdbcConnection() = default;

TOdbcConnection::~TOdbcConnection()
{
    Close();
}

void TOdbcConnection::Open(const QString &connectionString, int loginTimeout)
{
    Close();
    auto link = std::make_shared<Link>();
    if (!OdbcApi() || !SQL_SUCCEEDED(driverManager().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &link->Env)))
        throw EOdbcError(QStringLiteral("The ODBC driver manager could not be started."), QString(), 0);
    driverManager().SQLSetEnvAttr(link->Env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    auto release = [&link] {
        if (link->Dbc)
            driverManager().SQLFreeHandle(SQL_HANDLE_DBC, link->Dbc);
        driverManager().SQLFreeHandle(SQL_HANDLE_ENV, link->Env);
    };
    if (!SQL_SUCCEEDED(driverManager().SQLAllocHandle(SQL_HANDLE_DBC, link->Env, &link->Dbc))) {
        link->Dbc = SQL_NULL_HDBC;
        EOdbcError error = diagnostics(SQL_HANDLE_ENV, link->Env, QStringLiteral("No ODBC connection handle."));
        release();
        throw error;
    }
    driverManager().SQLSetConnectAttr(link->Dbc, SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(qMax(0, loginTimeout))), 0);
    // As UTF-8 through the narrow call: the driver manager would narrow a
    // wide string for a narrow driver byte by byte, losing a Chinese path.
    QByteArray text = connectionString.toUtf8();
    const SQLRETURN rc = driverManager().SQLDriverConnect(link->Dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()),
        SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        EOdbcError error = diagnostics(SQL_HANDLE_DBC, link->Dbc, QStringLiteral("The database could not be opened."));
        release();
        throw error;
    }
    link->Connected = true;
    m_link = std::move(link);
}

void TOdbcConnection::Close()
{
    if (!m_link)
        return;
    if (m_link->Connected)
        driverManager().SQLDisconnect(m_link->Dbc);
    m_link->Connected = false;
    driverManager().SQLFreeHandle(SQL_HANDLE_DBC, m_link->Dbc);
    driverManager().SQLFreeHandle(SQL_HANDLE_ENV, m_link->Env);
    m_link.reset();
}

bool TOdbcConnection::Connected() const
{
    return m_link && m_link->Connected;
}

bool TOdbcConnection::Dead() const
{
    if (!Connected())
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(driverManager().SQLGetConnectAttr(m_link->Dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

QString TOdbcConnection::DbmsName() const
{
    if (!Connected())
        return QString();
    SQLCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(driverManager().SQLGetInfo(m_link->Dbc, SQL_DBMS_NAME, name, sizeof name, &length)))
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(name));
}

void TOdbcConnection::Execute(const QString &sql)
{
    TOdbcStatement statement = Prepare(sql);
    statement.Execute();
}

TOdbcStatement TOdbcConnection::Prepare(const QString &sql)
{
    if (!Connected())
        throw EOdbcError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"), 0);
    SQLHSTMT handle = SQL_NULL_HSTMT;
    check(driverManager().SQLAllocHandle(SQL_HANDLE_STMT, m_link->Dbc, &handle), SQL_HANDLE_DBC, m_link->Dbc,
        "No ODBC statement.");
    TOdbcStatement statement(m_link, handle);
    if (m_queryTimeout > 0)
        driverManager().SQLSetStmtAttr(
            handle, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_queryTimeout)), 0);
    std::u16string text = utf16(sql);
    check(driverManager().SQLPrepareW(handle, reinterpret_cast<SQLWCHAR *>(text.data()), SQLINTEGER(text.size())),
        SQL_HANDLE_STMT, handle, "The statement could not be prepared.");
    return statement;
}

void TOdbcConnection::BeginTransaction()
{
    if (!Connected())
        throw EOdbcError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"), 0);
    check(driverManager().SQLSetConnectAttr(
              m_link->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, m_link->Dbc, "The transaction could not be started.");
}

void TOdbcConnection::Commit()
{
    endTransaction(true);
}

void TOdbcConnection::Rollback()
{
    endTransaction(false);
}

void TOdbcConnection::endTransaction(bool commit)
{
    if (!Connected())
        throw EOdbcError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"), 0);
    const SQLRETURN rc = driverManager().SQLEndTran(SQL_HANDLE_DBC, m_link->Dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    std::optional<EOdbcError> failure;
    if (!SQL_SUCCEEDED(rc))
        failure = diagnostics(SQL_HANDLE_DBC, m_link->Dbc, QStringLiteral("The transaction could not be ended."));
    // Back to autocommit whether or not the end succeeded, so that no later
    // statement runs inside a transaction nobody ends.
    driverManager().SQLSetConnectAttr(
        m_link->Dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (failure)
        throw *failure;
}

TOdbcStatement::TOdbcStatement(std::shared_ptr<TOdbcConnection::Link> link, void *handle)
    : m_link(std::move(link))
    , m_handle(handle)
{
}

TOdbcStatement::TOdbcStatement(TOdbcStatement &&other) noexcept
    : m_link(std::move(other.m_link))
    , m_handle(std::exchange(other.m_handle, nullptr))
    , m_parameters(std::move(other.m_parameters))
{
}

TOdbcStatement &TOdbcStatement::operator=(TOdbcStatement &&other) noexcept
{
    if (this != &other) {
        free();
        m_link = std::move(other.m_link);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_parameters = std::move(other.m_parameters);
    }
    return *this;
}

TOdbcStatement::~TOdbcStatement()
{
    free();
}

void TOdbcStatement::free()
{
    if (m_handle && m_link && m_link->Connected) {
        // Closed first: the PostgreSQL driver frees what a failed run left
        // only when the cursor is closed.
        driverManager().SQLFreeStmt(m_handle, SQL_CLOSE);
        driverManager().SQLFreeHandle(SQL_HANDLE_STMT, m_handle);
    }
    m_handle = nullptr;
    m_link.reset();
}

void *TOdbcStatement::checkedHandle() const
{
    if (!m_handle || !m_link || !m_link->Connected)
        throw EOdbcError(QStringLiteral("The database connection is not open."), QStringLiteral("08003"), 0);
    return m_handle;
}

TOdbcStatement::Parameter &TOdbcStatement::parameter(int index)
{
    if (index < 1)
        throw EOdbcError(QStringLiteral("Parameters are counted from 1."), QStringLiteral("07009"), 0);
    if (m_parameters.size() < size_t(index))
        m_parameters.resize(size_t(index));
    return m_parameters[size_t(index - 1)];
}

void TOdbcStatement::BindText(int index, const QString &value)
{
    Parameter &p = parameter(index);
    p.Type = Parameter::Kind::Text;
    p.Text = utf16(value);
}

void TOdbcStatement::BindInt(int index, int64_t value)
{
    Parameter &p = parameter(index);
    p.Type = Parameter::Kind::Int;
    p.Int = value;
}

void TOdbcStatement::BindNull(int index)
{
    parameter(index).Type = Parameter::Kind::Null;
}

void TOdbcStatement::Execute()
{
    SQLHSTMT handle = checkedHandle();
    driverManager().SQLFreeStmt(handle, SQL_CLOSE);
    // The buffers are bound just before the run: the vector may have moved
    // since the values were given.
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        Parameter &p = m_parameters[i];
        const auto number = SQLUSMALLINT(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        switch (p.Type) {
        case Parameter::Kind::Unbound:
            throw EOdbcError(QStringLiteral("Parameter %1 has no value.").arg(number), QStringLiteral("07002"), 0);
        case Parameter::Kind::Null:
            p.Indicator = SQL_NULL_DATA;
            rc = driverManager().SQLBindParameter(
                handle, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &p.Indicator);
            break;
        case Parameter::Kind::Text:
            p.Indicator = SQLLEN(p.Text.size() * sizeof(char16_t));
            rc = driverManager().SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                qMax<SQLULEN>(1, p.Text.size()), 0, p.Text.data(), p.Indicator, &p.Indicator);
            break;
        case Parameter::Kind::Int:
            p.Indicator = 0;
            rc = driverManager().SQLBindParameter(
                handle, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &p.Int, 0, &p.Indicator);
            break;
        }
        check(rc, SQL_HANDLE_STMT, handle, "A parameter could not be bound.");
    }
    const SQLRETURN rc = driverManager().SQLExecute(handle);
    // SQL_NO_DATA: an UPDATE or DELETE that matched no row.
    if (rc != SQL_NO_DATA)
        check(rc, SQL_HANDLE_STMT, handle, "The statement failed.");
}

bool TOdbcStatement::Fetch()
{
    SQLHSTMT handle = checkedHandle();
    const SQLRETURN rc = driverManager().SQLFetch(handle);
    if (rc == SQL_NO_DATA)
        return false;
    check(rc, SQL_HANDLE_STMT, handle, "The row could not be read.");
    return true;
}

std::optional<QString> TOdbcStatement::Text(int column)
{
    SQLHSTMT handle = checkedHandle();
    QString value;
    // Read in pieces: each call fills the buffer and ends it with a zero.
    char16_t buffer[512];
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN rc
            = driverManager().SQLGetData(handle, SQLUSMALLINT(column), SQL_C_WCHAR, buffer, sizeof buffer, &length);
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, handle, "A column could not be read.");
        if (length == SQL_NULL_DATA)
            return std::nullopt;
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || size_t(length) >= sizeof buffer);
        const size_t units = more ? std::size(buffer) - 1 : size_t(length) / sizeof(char16_t);
        value.append(QStringView(buffer, qsizetype(units)));
        if (!more)
            break;
    }
    return value;
}

std::optional<int64_t> TOdbcStatement::Int(int column)
{
    SQLHSTMT handle = checkedHandle();
    int64_t value = 0;
    SQLLEN length = 0;
    check(driverManager().SQLGetData(handle, SQLUSMALLINT(column), SQL_C_SBIGINT, &value, sizeof value, &length),
        SQL_HANDLE_STMT, handle, "A column could not be read.");
    if (length == SQL_NULL_DATA)
        return std::nullopt;
    return value;
}

int64_t TOdbcStatement::RowCount()
{
    SQLHSTMT handle = checkedHandle();
    SQLLEN count = 0;
    check(driverManager().SQLRowCount(handle, &count), SQL_HANDLE_STMT, handle, "The row count could not be read.");
    return count;
}

void TOdbcStatement::CloseCursor()
{
    driverManager().SQLFreeStmt(checkedHandle(), SQL_CLOSE);
}
