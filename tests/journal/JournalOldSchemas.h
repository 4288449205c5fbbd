// The journal's tables as the released versions made them, with a few rows
// as they wrote them, for the tests of the upgrade. Kept as they were: these
// are what sites have on their disks and servers.
#pragma once

#include "platform/ado/OdbcConnection.h"

#include <QString>

#include <vector>

namespace oldjournal {

// 1.0: the table, the live rows' unique number, the time index.
inline const std::vector<const char *> Release10 = {
    "CREATE TABLE IF NOT EXISTS card_journal ("
    " id TEXT PRIMARY KEY,"
    " written_at TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " operator TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " card_serial TEXT NOT NULL,"
    " sector INTEGER,"
    " unit_code TEXT NOT NULL,"
    " card_number INTEGER NOT NULL,"
    " version TEXT NOT NULL,"
    " subsidiary_code TEXT NOT NULL,"
    " function_attribute TEXT NOT NULL,"
    " identity_code TEXT NOT NULL,"
    " status TEXT NOT NULL CHECK (status IN ('pending', 'issued', 'failed', 'replaced')),"
    " library_status INTEGER,"
    " replaces TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS card_journal_number ON card_journal (unit_code, card_number)"
    " WHERE status IN ('pending', 'issued')",
    "CREATE INDEX IF NOT EXISTS card_journal_time ON card_journal (written_at)",
};

// 1.1: 1.0's and the index of the live rows' serials.
inline std::vector<const char *> release11()
{
    std::vector<const char *> statements = Release10;
    statements.push_back("CREATE INDEX IF NOT EXISTS card_journal_serial ON card_journal (card_serial)"
                         " WHERE status IN ('pending', 'issued')");
    return statements;
}

// Three rows: a card issued, a failed write with no sector, a card replaced
// by the one issued.
inline void fill(TOdbcConnection &db)
{
    db.Execute(QStringLiteral(
        "INSERT INTO card_journal (id, written_at, station, operator, port, card_serial, sector, unit_code,"
        " card_number, version, subsidiary_code, function_attribute, identity_code, status, library_status, replaces)"
        " VALUES"
        " ('old-1', '2025-03-01T08:00:00.000001Z', 'station-1', 'zhang', 0, 'DE AD BE EF', 3, '00 01', 7, '01', 'FF',"
        " 'AA', '12 34 56 78', 'replaced', 0, NULL),"
        " ('old-2', '2025-03-01T08:01:00.000002Z', 'station-2', 'operator', 1, '01 02 03 04', NULL, '00 01', 8, '01',"
        " 'FF', 'AA', '12 34 56 78', 'failed', -3, NULL),"
        " ('old-3', '2025-03-01T08:02:00.000003Z', 'station-1', 'zhang', 0, 'CA FE BA BE', 3, '00 01', 7, '01', 'FF',"
        " 'AA', '12 34 56 78', 'issued', 0, 'old-1')"));
    // Text beyond ASCII goes in as a parameter, as the program writes it.
    TOdbcStatement name = db.Prepare(QStringLiteral("UPDATE card_journal SET operator = ? WHERE operator = 'zhang'"));
    name.BindText(1, QStringLiteral("张三"));
    name.Execute();
}

} // namespace oldjournal
