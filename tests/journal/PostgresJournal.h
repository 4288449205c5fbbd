// One PostgreSQL cluster for a test binary, with an empty journal for each
// test; a test that cannot have one is skipped, saying how to make it work.
#pragma once

#include "journal/JournalSchema.h"
#include "platform/ado/OdbcConnection.h"
#include "tests/fixtures/PgCluster.h"

#include <gtest/gtest.h>

// One cluster for the binary, started on first use; a test that stops it
// starts it again.
inline PgCluster &cluster()
{
    static PgCluster pg;
    return pg;
}

// Why the tests cannot run here, or empty when the server and its ODBC
// driver answer. Each test starts with an empty journal.
inline QString prepare()
{
    PgCluster &pg = cluster();
    if (!pg.Start())
        return pg.Error();
    try {
        TOdbcConnection db;
        db.Open(pg.ConnectionString(), 5);
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS card_journal, card_journal_schema"));
        MigrateJournal(db, TJournalDbms::PostgreSQL); // the owner's setup
    } catch (const EOdbcError &e) {
        return QStringLiteral("the PostgreSQL ODBC driver does not connect (install odbc-postgresql): ") + e.Message;
    }
    return QString();
}

#define REQUIRE_POSTGRES()                                                                                             \
    if (const QString why = prepare(); !why.isEmpty())                                                                 \
    GTEST_SKIP() << why.toStdString()
