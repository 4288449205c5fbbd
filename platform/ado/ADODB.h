// The database connection component the forms use: it takes OLE DB
// connection strings and opens them through a driver backend, by default the
// unixODBC driver manager with the Access and SQL Server drivers.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

// What the component needs of a backend. Open throws Exception with the
// backend's message when the connection cannot be made.
class TConnectionDriver
{
public:
    virtual ~TConnectionDriver() = default;
    // loginTimeout: seconds the login may take; 0 waits without a bound.
    virtual void Open(const QString &oleDbConnectionString, int loginTimeout) = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    // False after an Open that could not check the password it was given:
    // the Access driver ignores database passwords, and a file whose header
    // does not show its password leaves the password unchecked.
    virtual bool PasswordChecked() const { return true; }
};

// The unixODBC backend: the OLE DB string is translated for the installed
// drivers (see OdbcTranslate.h).
std::unique_ptr<TConnectionDriver> NewOdbcConnectionDriver();

class TADOConnection : public QObject
{
    Q_OBJECT
public:
    explicit TADOConnection(QObject *parent);
    ~TADOConnection() override;

    // Settable only while closed. A string without a "Provider" key uses
    // Provider().
    QString ConnectionString() const { return m_connectionString; }
    void SetConnectionString(const QString &connectionString);

    QString Provider() const { return m_provider; }
    void SetProvider(const QString &provider) { m_provider = provider; }

    // Seconds a command on this connection may run; 30 unless set.
    int CommandTimeout() const { return m_commandTimeout; }
    void SetCommandTimeout(int seconds) { m_commandTimeout = seconds; }

    // Seconds the login may take before Open gives up; 15 unless set. A
    // server that accepts the connection and never answers ends the same way.
    int ConnectionTimeout() const { return m_connectionTimeout; }
    void SetConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }

    // Opens with the connection string; throws Exception when the
    // connection cannot be made. Never asks the operator for a login.
    void Open();
    void Close();
    bool Connected() const;
    void SetConnected(bool connected);
    // See TConnectionDriver::PasswordChecked; true while nothing was opened.
    bool PasswordChecked() const;

    // Replaces the backend, closing any open connection first.
    void SetDriver(std::unique_ptr<TConnectionDriver> driver);

private:
    QString effectiveConnectionString() const;

    std::unique_ptr<TConnectionDriver> m_driver;
    QString m_connectionString;
    QString m_provider;
    int m_commandTimeout = 30;
    int m_connectionTimeout = 15;
};
