#include "platform/ado/ConnectionString.h"

#include "platform/core/SysUtils.h"

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QString QuoteConnectionValue(const QString &value)
{
    const bool hasDouble = value.contains(u'"');
    const bool hasSingle = value.contains(u'\'');
    const bool needsQuotes = hasDouble || hasSingle || value.contains(u';')
        || (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())));
    if (!needsQuotes)
        return value;
    if (!hasDouble)
        return u'"' + value + u'"';
    if (!hasSingle)
        return u'\'' + value + u'\'';
    QString doubled = value;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QList<TConnectionProperty> ParseConnectionString(const QString &text)
{
    QList<TConnectionProperty> properties;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        const qsizetype equals = text.indexOf(u'=', pos);
        const qsizetype semicolon = text.indexOf(u';', pos);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            const QString piece = text.mid(pos, semicolon < 0 ? -1 : semicolon - pos).trimmed();
            if (!piece.isEmpty())
                throw Exception(QStringLiteral("Malformed connection string: \"%1\" has no value.").arg(piece));
            if (semicolon < 0)
                break;
            pos = semicolon + 1;
            continue;
        }
        TConnectionProperty property;
        property.Name = text.mid(pos, equals - pos).trimmed();
        pos = equals + 1;
        while (pos < size && isBlank(text[pos]))
            ++pos;
        if (pos < size && (text[pos] == u'"' || text[pos] == u'\'')) {
            const QChar quote = text[pos++];
            QString value;
            bool closed = false;
            while (pos < size) {
                if (text[pos] == quote) {
                    if (pos + 1 < size && text[pos + 1] == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                value += text[pos++];
            }
            if (!closed)
                throw Exception(QStringLiteral("Malformed connection string: the value of \"%1\" has no closing quote.")
                        .arg(property.Name));
            while (pos < size && isBlank(text[pos]))
                ++pos;
            if (pos < size && text[pos] != u';')
                throw Exception(QStringLiteral("Malformed connection string: text follows the quoted value of \"%1\".")
                        .arg(property.Name));
            property.Value = value;
        } else {
            const qsizetype end = text.indexOf(u';', pos);
            property.Value = text.mid(pos, end < 0 ? -1 : end - pos);
            // An unquoted value loses its trailing blanks, as a quoted one keeps them.
            while (!property.Value.isEmpty() && isBlank(property.Value.back()))
                property.Value.chop(1);
            pos = end < 0 ? size : end;
        }
        properties.append(property);
        if (pos < size && text[pos] == u';')
            ++pos;
    }
    return properties;
}

std::optional<QString> FindConnectionProperty(const QList<TConnectionProperty> &properties, const QString &name)
{
    std::optional<QString> found;
    for (const TConnectionProperty &property : properties)
        if (property.Name.compare(name, Qt::CaseInsensitive) == 0)
            found = property.Value;
    return found;
}
