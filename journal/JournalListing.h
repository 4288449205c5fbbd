// The journal as a person reads it: an aligned table for the terminal, and
// a CSV file that a spreadsheet opens (UTF-8 with a byte order mark, comma
// separated, CRLF line ends).
#pragma once

#include "journal/CardJournal.h"

#include <QByteArray>
#include <QString>

#include <vector>

QString JournalTable(const std::vector<TJournalRow> &rows);
QByteArray JournalCsv(const std::vector<TJournalRow> &rows);

// A card number as cardtool takes it: the hexadecimal digits of the card
// number field, blanks allowed ("00 01 02", "102"). None for anything else.
std::optional<int32_t> CardNumberFromHex(const QString &text);
