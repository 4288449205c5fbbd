#include "dbconfig/DBConnectionString.h"

#include "platform/ado/ConnectionString.h"

QString AccessConnectionString(const QString &name, const QString &password)
{
    // "Persist Security Info" stands twice; the later True is the one in force.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + QuoteConnectionValue(name)
        + QStringLiteral(";") + QStringLiteral("Persist Security Info=False;Jet OLEDB:Database Password=")
        + QuoteConnectionValue(password) + QStringLiteral(";") + QStringLiteral("Persist Security Info=True;");
}

QString SqlServerConnectionString(
    const QString &name, const QString &server, const QString &account, const QString &password)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Password=") + QuoteConnectionValue(password) + QStringLiteral(";")
        + QStringLiteral("Persist Security Info=True;User ID=") + QuoteConnectionValue(account) + QStringLiteral(";")
        + QStringLiteral("Initial Catalog=") + QuoteConnectionValue(name) + QStringLiteral(";Data Source=")
        + QuoteConnectionValue(server)
        + QStringLiteral(";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;");
}

QString SqlServerIntegratedConnectionString(const QString &name, const QString &server)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;")
        + QStringLiteral("Initial Catalog=") + QuoteConnectionValue(name) + QStringLiteral(";Data Source=")
        + QuoteConnectionValue(server)
        + QStringLiteral(";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;");
}
