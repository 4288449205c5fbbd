// The embedded journal's file, made before the SQLite driver opens it.
//
// SQLite makes a missing database file with 0644 less the umask, and gives
// its -wal and -shm files the mode of the database file: a journal that one
// operator's program (or an administrator's cardtool) made first would shut
// every other operator out. So the file is made here first, in a directory a
// group shares readable and writable by that group (platform/core/FileAccess.h),
// and a file that this user may not write is reported by name with the
// group to join, before the driver's "readonly database" says less.
#pragma once

#include <QString>

#include <optional>

// The database file of an SQLite3 ODBC connection string ("Database=" of a
// string whose driver is SQLite's), or nothing for any other database.
std::optional<QString> EmbeddedJournalFile(const QString &connectionString);

// For the journal of connectionString: makes its SQLite file when missing
// and checks that this user may write it, its -wal and -shm files, and the
// directory where SQLite makes them. Throws EOdbcError with the cause (the
// file, the group to join) when not. Nothing for a database server.
void PrepareJournalFile(const QString &connectionString);
