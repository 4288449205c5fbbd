#include "DriverParsers.h"

#include "platform/ado/OdbcTranslate.h"

#include <QStringList>

#include <optional>

namespace {

bool isCSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

} // namespace

TOdbcPairs ParseAsDriverManager(const QByteArray &text)
{
    TOdbcPairs pairs;
    qsizetype p = 0;
    const qsizetype n = text.size();
    for (;;) {
        while (p < n && (isCSpace(char16_t(uint8_t(text[p]))) || text[p] == ';'))
            ++p;
        if (p >= n)
            break;
        const qsizetype equals = text.indexOf('=', p);
        if (equals < 0)
            break;
        const QString key = QString::fromLatin1(text.mid(p, equals - p));
        p = equals + 1;
        QByteArray value;
        if (p < n && text[p] == '{') {
            ++p;
            while (p < n && (text[p] != '}' || (p + 1 < n && text[p + 1] == '}'))) {
                value += text[p];
                p += text[p] == '}' ? 2 : 1;
            }
            if (p < n)
                ++p; // the closing brace
        } else {
            while (p < n && text[p] != ';')
                value += text[p++];
        }
        pairs.append({ key, QString::fromLatin1(value) });
    }
    return pairs;
}

QByteArray DriverManagerView(const QString &wide)
{
    QByteArray bytes;
    for (QChar c : wide) {
        const char low = char(c.unicode() & 0xFF);
        if (low == 0)
            break;
        bytes += low;
    }
    return bytes;
}

TOdbcPairs ParseAsFreeTds(const QString &text)
{
    TOdbcPairs pairs;
    qsizetype p = 0;
    const qsizetype n = text.size();
    while (p < n) {
        while (p < n && text[p] == u';')
            ++p;
        const qsizetype equals = text.indexOf(u'=', p);
        if (equals < 0)
            break;
        while (p < equals && text[p] == u' ')
            ++p;
        const QString key = text.mid(p, equals - p);
        p = equals + 1;
        qsizetype end = -1;
        if (p < n && text[p] == u'{') {
            ++p;
            for (qsizetype i = p; i < n; ++i)
                if (text[i] == u'}' && i + 1 < n && text[i + 1] == u';') {
                    end = i;
                    break;
                }
        } else {
            end = text.indexOf(u';', p);
        }
        if (end < 0)
            end = n;
        pairs.append({ key, text.mid(p, end - p) });
        p = end;
        if (p >= n)
            break;
        if (text[p] == u'}')
            ++p;
        ++p;
    }
    return pairs;
}

TMdbToolsReading ParseAsMdbTools(const QString &text)
{
    TMdbToolsReading reading;
    auto valueAfter = [&](qsizetype from) -> std::optional<QString> {
        qsizetype q = text.indexOf(u'=', from);
        if (q < 0)
            return std::nullopt;
        ++q;
        while (q < text.size() && isCSpace(text[q].unicode()))
            ++q;
        const qsizetype end = text.indexOf(u';', q);
        return text.mid(q, end < 0 ? -1 : end - q);
    };
    const qsizetype dsn = text.indexOf(QStringLiteral("DSN"));
    if (dsn >= 0) {
        if (const std::optional<QString> value = valueAfter(dsn)) {
            reading.IsDsn = true;
            reading.Found = true;
            reading.Value = *value;
            return reading;
        }
    }
    const qsizetype dbq = text.indexOf(QStringLiteral("DBQ"));
    if (dbq >= 0) {
        if (const std::optional<QString> value = valueAfter(dbq)) {
            reading.Found = true;
            reading.Value = *value;
        }
    }
    return reading;
}

QString ReadBackDifference(const TOdbcTarget &connection, const TOdbcPairs &expected)
{
    auto describe = [](const TOdbcPairs &pairs) {
        QStringList parts;
        for (const auto &[key, value] : pairs)
            parts.append(key + u'=' + u'[' + value + u']');
        return parts.join(u' ');
    };
    const bool sqlServer = connection.Driver == TOdbcDriverKind::SqlServer;
    const TOdbcPairs manager = ParseAsDriverManager(
        sqlServer ? DriverManagerView(connection.ConnectString) : connection.ConnectString.toUtf8());
    if (manager.isEmpty() || expected.isEmpty() || manager.front().first.compare(u"DRIVER", Qt::CaseInsensitive) != 0
        || manager.front().second != expected.front().second)
        return QStringLiteral("driver manager misses the driver: ") + describe(manager);
    for (const auto &pair : manager) {
        bool emitted = false;
        for (const auto &wanted : expected)
            emitted = emitted || pair.first.compare(wanted.first, Qt::CaseInsensitive) == 0;
        if (!emitted || (pair.first.compare(u"DRIVER", Qt::CaseInsensitive) == 0 && &pair != &manager.front()))
            return QStringLiteral("driver manager reads a key of its own: ") + describe(manager);
    }
    if (sqlServer) {
        const TOdbcPairs driver = ParseAsFreeTds(connection.ConnectString);
        if (driver != expected)
            return QStringLiteral("driver reads ") + describe(driver) + QStringLiteral(" for ") + describe(expected);
        return QString();
    }
    const TMdbToolsReading reading = ParseAsMdbTools(connection.ConnectString);
    if (reading.IsDsn || !reading.Found || expected.size() < 2 || reading.Value != expected[1].second)
        return QStringLiteral("Access driver reads %1[%2]")
            .arg(reading.IsDsn ? QStringLiteral("DSN=") : QStringLiteral("DBQ="), reading.Value);
    return QString();
}
