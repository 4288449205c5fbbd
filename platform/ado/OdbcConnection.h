// Native ODBC connections for the program's own data: ODBC connection strings
// (not the OLE DB ones of TADOConnection), prepared statements with bound
// parameters, transactions and query time-outs. Every failure keeps the
// SQLSTATE and the driver's native code, so a caller can tell a constraint
// violation from a lock or a lost connection.
//
// Values travel as UTF-16 on the wire to the driver (SQL_C_WCHAR), so any
// text is stored as the data it is; SQL text itself never carries values.
#pragma once

#include "platform/core/SysUtils.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A failed ODBC call. SqlState and NativeError are those of the first
// diagnostic record that is no warning; the message joins the texts of all.
class EOdbcError : public Exception
{
public:
    EOdbcError(const QString &message, QString sqlState, int32_t nativeError);

    QString SqlState;
    int32_t NativeError = 0;

    // Class 08 (connection exceptions) and HYT00/HYT01 (time-outs): the
    // connection can no longer be trusted and must be opened anew.
    bool ConnectionLost() const;
};

class TOdbcStatement;

class TOdbcConnection
{
public:
    TOdbcConnection();
    ~TOdbcConnection();
    TOdbcConnection(const TOdbcConnection &) = delete;
    TOdbcConnection &operator=(const TOdbcConnection &) = delete;

    // Connects with an ODBC connection string ("Driver={…};…"), never
    // prompting. loginTimeout: seconds the login may take, 0 for no bound.
    // Throws EOdbcError.
    void Open(const QString &connectionString, int loginTimeout);
    // Disconnects; statements still alive become unusable. An open
    // transaction is rolled back by the driver.
    void Close();
    bool Connected() const;
    // Whether the driver knows the link to the server is gone (a server
    // restarted or stopped): a failure on such a connection is no answer
    // of the database, and a new connection may succeed.
    bool Dead() const;

    // The server product as the driver names it ("SQLite", "PostgreSQL").
    QString DbmsName() const;

    // Seconds each statement prepared from now on may run; 0 for no bound.
    void SetQueryTimeout(int seconds) { m_queryTimeout = seconds; }

    // Runs a statement without parameters or results (schema, pragmas).
    void Execute(const QString &sql);
    // Prepares a statement whose values are bound as "?" parameters.
    TOdbcStatement Prepare(const QString &sql);

    // Manual commit until Commit or Rollback, which return to autocommit.
    void BeginTransaction();
    void Commit();
    void Rollback();

    struct Link;

private:
    void endTransaction(bool commit);

    std::shared_ptr<Link> m_link;
    int m_queryTimeout = 0;
};

// One prepared statement. Parameters are counted from 1 and keep their
// values across executions until bound again.
class TOdbcStatement
{
public:
    TOdbcStatement(TOdbcStatement &&other) noexcept;
    TOdbcStatement &operator=(TOdbcStatement &&other) noexcept;
    ~TOdbcStatement();

    void BindText(int index, const QString &value);
    void BindInt(int index, int64_t value);
    void BindNull(int index);

    // Runs the statement with the bound values; a result set of a previous
    // run is closed first. Throws EOdbcError.
    void Execute();
    // Steps to the next row of the result set; false after the last.
    bool Fetch();
    // Columns counted from 1; NULL gives nullopt.
    std::optional<QString> Text(int column);
    std::optional<int64_t> Int(int column);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t RowCount();
    // Ends the result set before its last row, so that the server holds no
    // cursor (and SQLite no read lock) for it until the next run.
    void CloseCursor();

private:
    friend class TOdbcConnection;
    struct Parameter;
    TOdbcStatement(std::shared_ptr<TOdbcConnection::Link> link, void *handle);
    void free();
    void *checkedHandle() const;
    Parameter &parameter(int index);

    std::shared_ptr<TOdbcConnection::Link> m_link;
    void *m_handle = nullptr; // SQLHSTMT
    std::vector<Parameter> m_parameters;
};
