// Issuing one management card: authenticate, write the record, secure the
// sector, read back. Written against a small card interface so that the
// order of the writes can be checked against a card model that is lifted
// away at every step.
#pragma once

#include "devices/rfic/CardLayout.h"

#include <cstdint>
#include <functional>

namespace rfic {

// One reader with one selected card. Every call is one exchange with the
// card; false means the card did not answer or refused.
class CardAccess
{
public:
    virtual ~CardAccess() = default;
    // Selects the card on the reader again (a failed authentication halts a
    // card) and delivers its serial number.
    virtual bool Reselect(CardSerial &serial) = 0;
    virtual bool AuthenticateKeyA(int block, const MifareKey &key) = 0;
    virtual bool Read(int block, CardBlock &data) = 0;
    virtual bool Write(int block, const CardBlock &data) = 0;
};

// The results of WriteManageCard: 0 when the card reads back as written.
enum IssueResult : int32_t {
    IssueOk = 0,
    IssueNoPin = -1, // SetPin has not been called in this run
    IssueBadArgument = -2, // missing buffer, or a sector the card does not have
    IssueCardLost = -3, // the card left the reader, or another card lies there
    IssueWrongKey = -4, // neither the customer key nor the transport key opens the sector
    IssueWriteFailed = -5,
    IssueReadFailed = -6,
    IssueMismatch = -7, // the card does not read back as written
    IssueInternalError = -8,
    IssueStopped = -9, // the caller's gate said no once the sector was open: nothing written
};

// Which key to try first on a card. A run of cards tends to be all blank or
// all issued before, so the key that opened the last card goes first; the
// other one costs a re-selection and a second authentication.
struct KeyOrder
{
    bool CustomerKeyFirst = false; // blank cards are what is issued most
};

// The card was selected by the caller and has the given serial number. Both
// the transport key and the customer key are tried, in the order given, with
// a re-selection between them; order is updated to the key that opened the
// sector. The record is written before the
// trailer: a card lifted between any two writes is left with either the
// transport key or the customer key in force, both of which a second
// attempt tries. The card writes a block whole or not at all.
//
// beforeFirstWrite, when given, is asked once the sector is open and before
// anything is written: the caller's last word (a journal whose reservation
// is committed meanwhile). false ends the issue with IssueStopped, the card
// as it was.
IssueResult IssueManagementCard(CardAccess &card, const SectorPin &pin, const ManagementRecord &record,
    const CardSerial &serial, KeyOrder &order, const std::function<bool()> &beforeFirstWrite = {});

// What a card laid again holds, read to learn how an earlier write ended.
enum class RecordSeen {
    Record, // a management record whose check byte fits the card (record)
    NoRecord, // the sector holds no management record: never written, or not by us
    Unreadable, // the card did not answer or left the reader: nothing learnt
};

// Reads the record of the card the caller selected (serial), opening the
// sector with the customer key or the transport key in the order given. A
// write that stopped after its record block leaves the record under the
// transport key, so both are read. A sector neither key opens is not ours.
RecordSeen ReadManagementRecord(
    CardAccess &card, const SectorPin &pin, const CardSerial &serial, KeyOrder &order, ManagementRecord &record);

} // namespace rfic
