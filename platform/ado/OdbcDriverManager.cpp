// The connection backend on the ODBC driver manager (unixODBC, or Windows' own).
#include "platform/ado/ADODB.h"
#include "platform/ado/JetDatabasePassword.h"
#include "platform/ado/OdbcApi.h"
#include "platform/ado/OdbcDiagnostics.h"
#include "platform/ado/OdbcDrivers.h"
#include "platform/ado/OdbcTranslate.h"
#include "platform/core/SysUtils.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <string>

namespace {

// Loaded by the first Open, which fails when it cannot be; nothing else
// calls the driver manager before an environment handle is allocated.
const TOdbcApi &driverManager()
{
    return *OdbcApi();
}

// The driver manager's and the driver's own messages for a failed call, or
// fallback when they gave none (the Access driver reports only on stderr).
QString diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, const QString &fallback)
{
    QStringList messages;
    for (const TOdbcDiagRecord &record : OdbcDiagRecords(handleType, handle)) {
        if (!messages.contains(record.Message))
            messages.append(record.Message);
    }
    return messages.isEmpty() ? fallback : messages.join(u'\n');
}

class TOdbcConnectionDriver final : public TConnectionDriver
{
public:
    ~TOdbcConnectionDriver() override { Close(); }

    void Open(const QString &oleDbConnectionString, int loginTimeout) override
    {
        Close();
        if (!m_env) {
            if (!OdbcApi() || !SQL_SUCCEEDED(driverManager().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env))) {
                m_env = SQL_NULL_HENV;
                throw Exception(QStringLiteral("The ODBC driver manager could not be started."));
            }
            driverManager().SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }
        const TOdbcTarget odbc = TranslateToOdbc(oleDbConnectionString, InstalledOdbcDrivers(m_env));
        // The driver manager counts the string's length in a signed 16-bit number.
        if (odbc.ConnectString.toUtf8().size() > 32767)
            throw Exception(QStringLiteral("The connection string is too long."));

        if (!SQL_SUCCEEDED(driverManager().SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
            m_dbc = SQL_NULL_HDBC;
            throw Exception(diagnostics(SQL_HANDLE_ENV, m_env, QStringLiteral("No ODBC connection handle.")));
        }
        driverManager().SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(qMax(0, loginTimeout))), 0);
        SQLRETURN rc = SQL_ERROR;
        if (odbc.Driver == TOdbcDriverKind::SqlServer) {
            // The TDS driver reads a narrow string as Latin-1 before it knows
            // the connection's character set; a wide one arrives unchanged.
            static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
            std::u16string wide = odbc.ConnectString.toStdU16String();
            rc = driverManager().SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR *>(wide.data()),
                SQLSMALLINT(wide.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        } else {
            // The Access driver takes the file name's bytes as the file system does.
            QByteArray narrow = odbc.ConnectString.toUtf8();
            rc = driverManager().SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR *>(narrow.data()),
                SQLSMALLINT(narrow.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        if (!SQL_SUCCEEDED(rc)) {
            const QString message
                = diagnostics(SQL_HANDLE_DBC, m_dbc, QStringLiteral("The database could not be opened."));
            driverManager().SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            m_dbc = SQL_NULL_HDBC;
            throw Exception(message);
        }
        m_connected = true;
        if (odbc.Driver == TOdbcDriverKind::Access) {
            // The Access driver opens a file whatever password it is given.
            switch (CheckJetDatabasePasswordFile(odbc.DatabaseFile, odbc.DatabasePassword)) {
            case TJetPasswordCheck::Wrong:
                Close();
                throw Exception(QStringLiteral("Not a valid password."));
            case TJetPasswordCheck::Unknown:
                m_passwordChecked = false;
                break;
            case TJetPasswordCheck::NoPassword:
            case TJetPasswordCheck::Matches:
                break;
            }
        }
    }

    void Close() override
    {
        m_passwordChecked = true;
        if (m_connected)
            driverManager().SQLDisconnect(m_dbc);
        m_connected = false;
        if (m_dbc)
            driverManager().SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = SQL_NULL_HDBC;
        if (m_env)
            driverManager().SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = SQL_NULL_HENV;
    }

    bool Connected() const override { return m_connected; }
    bool PasswordChecked() const override { return m_passwordChecked; }

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    bool m_connected = false;
    bool m_passwordChecked = true;
};

} // namespace

std::unique_ptr<TConnectionDriver> NewOdbcConnectionDriver()
{
    return std::make_unique<TOdbcConnectionDriver>();
}
