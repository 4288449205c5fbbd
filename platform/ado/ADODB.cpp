#include "platform/ado/ADODB.h"

#include "platform/ado/ConnectionString.h"
#include "platform/core/SysUtils.h"

TADOConnection::TADOConnection(QObject *parent)
    : QObject(parent)
    , m_driver(NewOdbcConnectionDriver())
{
}

TADOConnection::~TADOConnection()
{
    Close();
}

void TADOConnection::SetConnectionString(const QString &connectionString)
{
    if (Connected())
        throw Exception(QStringLiteral("Operation is not allowed when the object is open."));
    m_connectionString = connectionString;
}

QString TADOConnection::effectiveConnectionString() const
{
    if (FindConnectionProperty(ParseConnectionString(m_connectionString), QStringLiteral("Provider")))
        return m_connectionString;
    return QStringLiteral("Provider=%1;").arg(QuoteConnectionValue(m_provider)) + m_connectionString;
}

void TADOConnection::Open()
{
    if (Connected())
        return;
    if (!m_driver)
        throw Exception(QStringLiteral("The connection has no driver."));
    m_driver->Open(effectiveConnectionString(), m_connectionTimeout);
}

void TADOConnection::Close()
{
    if (m_driver)
        m_driver->Close();
}

bool TADOConnection::Connected() const
{
    return m_driver && m_driver->Connected();
}

bool TADOConnection::PasswordChecked() const
{
    return !m_driver || m_driver->PasswordChecked();
}

void TADOConnection::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void TADOConnection::SetDriver(std::unique_ptr<TConnectionDriver> driver)
{
    Close();
    m_driver = std::move(driver);
}
