// The syntax of OLE DB connection strings: "Name=Value;" pairs, values
// quoted when they would otherwise end early or lose their blanks.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct TConnectionProperty
{
    QString Name;
    QString Value;
};

// The value as it must stand behind "Name=" so that it reads back unchanged:
// as given unless it holds ';', a quote character or blanks at either end;
// then in double quotes, or in single quotes when it holds a double quote
// but no single one, or in double quotes with each double quote doubled.
QString QuoteConnectionValue(const QString &value);

// The pairs of a connection string in their order, names with their blanks
// at the ends removed, values unquoted. Empty pieces between ';' are skipped.
// Throws Exception for a piece without '=' or a quote left open.
QList<TConnectionProperty> ParseConnectionString(const QString &text);

// The value of the last pair named name (names match without regard to
// case); none when no pair has that name.
std::optional<QString> FindConnectionProperty(const QList<TConnectionProperty> &properties, const QString &name);
