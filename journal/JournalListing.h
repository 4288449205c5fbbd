// The journal as a person reads it: an aligned table for the terminal, and
// a CSV file that a spreadsheet opens (UTF-8 with a byte order mark, comma
// separated, CRLF line ends).
#pragma once

#include "journal/CardJournal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// A stored value made safe to show: control characters become their
// visible pictures (ESC is "␛", DEL "␡"), C1 controls and the characters
// that reorder or break text (U+202E, U+2066, U+2028 …) their code point
// ("<U+202E>"), so that no value can move a terminal's cursor, start an
// escape sequence or make another value read backwards. Keep leaves line
// feeds and tabs, which a quoted CSV cell holds as they are.
enum class ListingLineBreaks { Show, Keep };
QString ListingText(const QString &text, ListingLineBreaks breaks);

// Each value made safe with ListingText; a table cell longer than 40
// characters is cut with "…", a CSV cell is whole.
QString JournalTable(const std::vector<TJournalRow> &rows);
QByteArray JournalCsv(const std::vector<TJournalRow> &rows);

// A card number as cardtool takes it: the hexadecimal digits of the card
// number field, blanks allowed ("00 01 02", "102"). None for anything else.
std::optional<int32_t> CardNumberFromHex(const QString &text);

// The journal's window: its column headings, and a row's cells as it shows
// them (the time local, the result in Chinese, each value made safe with
// ListingText, line breaks shown).
QStringList JournalViewHeader();
QStringList JournalViewCells(const TJournalRow &row);
// What the window exports: its headings and its cells as it shows them,
// line breaks kept, as a CSV file of the same form as JournalCsv. For
// people; cardtool's CSV is the one for programs.
QByteArray JournalViewCsv(const std::vector<TJournalRow> &rows);

// The window's filter from its two fields, the card number as in the card
// number field (up to 6 hex digits) and some hex digits of the card serial,
// blanks allowed, either or both empty; or what is wrong with them.
std::variant<TJournalFilter, QString> JournalFilterFrom(const QString &cardNumber, const QString &serial);
