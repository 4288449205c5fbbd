// A card write as the journal records it, for the journal's tests.
#pragma once

#include "journal/CardJournal.h"
#include "platform/ado/OdbcConnection.h"

#include <optional>

inline TJournalCard TestCard(int32_t number, const QString &serial = QStringLiteral("DE AD BE EF"))
{
    TJournalCard card;
    card.Station = QStringLiteral("station-1");
    card.Operator = QStringLiteral("operator");
    card.Port = 2;
    card.Serial = serial;
    card.Sector = 3;
    card.UnitCode = QStringLiteral("00 01");
    card.CardNumber = number;
    card.Version = QStringLiteral("01");
    card.SubCode = QStringLiteral("FF");
    card.FuncAttr = QStringLiteral("AA");
    card.IdentityCode = QStringLiteral("12 34 56 78");
    return card;
}

// Another station in the middle of a transaction on an embedded journal:
// it holds the file's write lock from Take until Release.
struct AnotherStationsLock
{
    void Take(const QString &connectionString)
    {
        Station.emplace();
        Station->Open(connectionString, 5);
        Station->BeginTransaction();
        Station->Execute(QStringLiteral("CREATE TABLE held_by_another_station (x INTEGER)"));
    }
    void Release()
    {
        Station->Rollback();
        Station.reset();
    }
    bool Held() const { return Station.has_value(); }

    std::optional<TOdbcConnection> Station;
};
