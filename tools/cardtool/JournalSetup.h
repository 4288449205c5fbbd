// cardtool's set-up of a central journal on a PostgreSQL server:
//
//   cardtool --journal-setup "<ODBC connection string>" [--station-role <role>]
//
// Connects as the database's owner (the account of the connection string;
// its password from libpq's password file, ~/.pgpass or the file PGPASSFILE
// names, when the string has none), makes the journal's table and indexes,
// or brings a journal of an earlier version up by the numbered steps of its
// schema with every row kept, and prints, as SQL for the owner to run
// (psql), the grants the stations' account needs. Run again, it changes
// nothing and prints the same grants.
#pragma once

#include <QString>

// The grants role needs to write the journal in schema of database:
// connect, use the schema, read, add and update rows (never delete them).
QString JournalGrants(const QString &database, const QString &schema, const QString &role);

// An SQL identifier as it stands when it needs no quotes, else in double
// quotes with any double quote doubled.
QString QuotedIdentifier(const QString &name);

// Runs the command; the exit status: 0 set up, 1 the server refused or
// cannot be reached, 2 bad arguments or not a PostgreSQL server.
int RunJournalSetup(const QString &connectionString, const QString &role);
