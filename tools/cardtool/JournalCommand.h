// cardtool's journal commands: the journal of issued cards, newest first.
//
//   cardtool --journal [--csv]            every row, as a table or as CSV
//   cardtool --journal-find <card number> the rows of one card number, in
//                                         the hex digits of the card number field
//
// The journal is the one the program beside cardtool uses: section
// "Journal" of its KelvoConfig.ini, or journal.db beside it.
#pragma once

#include "journal/CardJournal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <optional>

struct JournalOptions
{
    QCommandLineOption List { QStringLiteral("journal"), QStringLiteral("List the journal of issued cards.") };
    QCommandLineOption Csv { QStringLiteral("csv"), QStringLiteral("With --journal: as CSV (UTF-8 with BOM).") };
    QCommandLineOption Find { QStringLiteral("journal-find"),
        QStringLiteral("List the journal's rows of one card number (hex digits)."), QStringLiteral("number") };

    void AddTo(QCommandLineParser &parser) const { parser.addOptions({ List, Csv, Find }); }
    bool Wanted(const QCommandLineParser &parser) const { return parser.isSet(List) || parser.isSet(Find); }
};

// Runs the command; the exit status: 0 listed, 1 the journal cannot be
// read, 2 bad arguments.
int RunJournalCommand(const QCommandLineParser &parser, const JournalOptions &options, const QString &programDir);

// After a card was read: settles the journal's rows of the card of serial
// ("DE AD BE EF") that await a check, by what it holds (none: no record of
// ours). Tells on stderr what it settled or why it could not; does nothing
// where the program keeps no journal (disabled, or no journal.db yet).
void SettleFromCard(const QString &programDir, const QString &serial, const std::optional<TCardHolding> &holding);
