// The journal's schema and its numbered versions.
//
// A journal records the version of its schema: the embedded file in its
// header (PRAGMA user_version), a server in the one-row table
// card_journal_schema. Each version is reached from the one before by one
// migration step, run in a transaction of its own that records the new
// version, and each step is a no-op where what it makes is there already.
// A journal of 1.0 or 1.1 records no version: its table counts as version 1
// and the later steps bring it up with every row kept.
//
// The program migrates the embedded file itself as it opens it. On a server
// only the database's owner migrates (cardtool --journal-setup); a station
// works on the version it finds, whose statements are the same, and asks
// for the owner's setup where the table is missing.
#pragma once

#include "platform/ado/OdbcConnection.h"

#include <QString>

#include <vector>

enum class TJournalDbms { SQLite, PostgreSQL, Other };
TJournalDbms JournalDbms(const QString &dbmsName);

// The version this program's steps lead to.
extern const int JournalSchemaVersion;

struct TJournalRow;

// One column of card_journal: its name, its SQL type and constraints, the
// version that added it, and how a row's field is bound to it and read from
// it. The columns in their order are the table: the statements and the
// rows are made from them, and a journal of an earlier version is written
// and read with the columns it has.
struct TJournalColumn
{
    const char *Name;
    const char *Definition;
    int Since;
    void (*Bind)(TOdbcStatement &statement, int index, const TJournalRow &row);
    void (*Fetch)(TOdbcStatement &statement, int index, TJournalRow &row);
};
const std::vector<TJournalColumn> &JournalColumns();

// The statements of the rows on a journal of this version: the insert of
// a whole row, and the select (no WHERE) that FetchJournalRow reads.
QString JournalInsert(int version);
QString JournalSelect(int version);
// Binds the row to JournalInsert's parameters from index 1 on.
void BindJournalRow(TOdbcStatement &insert, int version, const TJournalRow &row);
// The row under the cursor of JournalSelect; a column the journal does not
// have yet leaves its field empty.
TJournalRow FetchJournalRow(TOdbcStatement &select, int version);

// One step: the statements that lead from Version - 1 to Version, one a call
// (the SQLite driver runs only the first of several).
struct TJournalMigration
{
    int Version = 0;
    std::vector<QString> Statements;
};
std::vector<TJournalMigration> JournalMigrations(TJournalDbms dbms);

// The version a journal is at: 0 for none (no table), 1 for a table that
// records no version. Throws EOdbcError when the connection fails or the
// account may not read the table.
int JournalVersion(TOdbcConnection &connection, TJournalDbms dbms);

// Runs the steps after the journal's version, each in its own transaction.
// The version found before. Throws EOdbcError (that step rolled back, the
// ones before it kept).
int MigrateJournal(TOdbcConnection &connection, TJournalDbms dbms);

// What a station says of a server journal that has no table yet.
QString JournalSetupNeeded();
