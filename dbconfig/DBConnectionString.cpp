#include "dbconfig/DBConnectionString.h"

#include "platform/ado/ConnectionString.h"

#include <QStringList>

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

QString RefusedValueMessage(const QString &field, TOdbcRefusal reason, const QString &characters)
{
    const QString tail = QStringLiteral("，数据库驱动程序无法原样接收！");
    switch (reason) {
    case TOdbcRefusal::BraceWithSemicolon:
        return field + QStringLiteral("含有“}”时不能再含有“;”，也不能以“{”开头") + tail;
    case TOdbcRefusal::Semicolon:
        return field + QStringLiteral("不能含有“;”") + tail;
    case TOdbcRefusal::LeadingBlank:
        return field + QStringLiteral("不能以空白字符开头") + tail;
    case TOdbcRefusal::DsnName:
        return field + QStringLiteral("不能在“DSN”之后含有“=”") + tail;
    case TOdbcRefusal::BracedFileName:
        return field + QStringLiteral("以“{”开头时不能含有“}”") + tail;
    case TOdbcRefusal::TooLong:
        return field + QStringLiteral("不能超过%1个字符").arg(TdsLoginFieldMax) + tail;
    case TOdbcRefusal::Characters:
        break;
    }
    // By code: such characters are rarely in the message box's code page.
    QStringList codes;
    for (QChar c : characters)
        codes.append(QStringLiteral("U+%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0')).toUpper());
    return field + QStringLiteral("含有数据库驱动程序无法原样接收的字符：") + codes.join(QStringLiteral("、"));
}
