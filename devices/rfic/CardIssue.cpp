#include "devices/rfic/CardIssue.h"

namespace rfic {
namespace {

bool reselectSame(CardAccess &card, const CardSerial &serial)
{
    CardSerial found {};
    return card.Reselect(found) && found == serial;
}

} // namespace

IssueResult IssueManagementCard(CardAccess &card, const SectorPin &pin, const ManagementRecord &record,
    const CardSerial &serial, KeyOrder &order, const std::function<bool()> &beforeFirstWrite)
{
    if (!IsCardSector(pin.Sector))
        return IssueBadArgument;
    const MifareKey customerKey = CustomerKey(pin);
    const int recordBlock = RecordBlock(pin.Sector);
    const int trailerBlock = TrailerBlock(pin.Sector);

    const MifareKey &firstKey = order.CustomerKeyFirst ? customerKey : TransportKey;
    const MifareKey &secondKey = order.CustomerKeyFirst ? TransportKey : customerKey;
    bool transportOpened = false;
    if (card.AuthenticateKeyA(trailerBlock, firstKey)) {
        transportOpened = !order.CustomerKeyFirst;
    } else {
        if (!reselectSame(card, serial))
            return IssueCardLost;
        if (!card.AuthenticateKeyA(trailerBlock, secondKey))
            return reselectSame(card, serial) ? IssueWrongKey : IssueCardLost;
        transportOpened = order.CustomerKeyFirst;
    }
    order.CustomerKeyFirst = !transportOpened;
    if (beforeFirstWrite && !beforeFirstWrite())
        return IssueStopped;

    const CardBlock recordData = EncodeRecord(record, serial);
    if (!card.Write(recordBlock, recordData))
        return IssueWriteFailed;
    // A customer key equal to the transport key needs no new trailer, and
    // the transport access bits are the ones we set anyway. A card the
    // customer key opened keeps the trailer it has.
    const bool writeTrailer = transportOpened && customerKey != TransportKey;
    if (writeTrailer && !card.Write(trailerBlock, SecuredTrailer(customerKey)))
        return IssueWriteFailed;

    // Only what was written here is read back: a trailer left as it was
    // proved itself when the customer key opened the sector.
    CardBlock readBack {};
    if (!card.Read(recordBlock, readBack))
        return IssueReadFailed;
    if (readBack != recordData)
        return IssueMismatch;
    if (!writeTrailer)
        return IssueOk;
    if (!card.Read(trailerBlock, readBack))
        return IssueReadFailed;
    // Key A reads as zeros, so the access bits and the byte beside them are
    // what the trailer shows of itself.
    for (int i = 0; i < 4; ++i) {
        if (readBack[6 + i] != TrailerAccessBytes[i])
            return IssueMismatch;
    }
    return IssueOk;
}

RecordSeen ReadManagementRecord(
    CardAccess &card, const SectorPin &pin, const CardSerial &serial, KeyOrder &order, ManagementRecord &record)
{
    if (!IsCardSector(pin.Sector))
        return RecordSeen::Unreadable;
    const MifareKey customerKey = CustomerKey(pin);
    const int trailerBlock = TrailerBlock(pin.Sector);
    const MifareKey &firstKey = order.CustomerKeyFirst ? customerKey : TransportKey;
    const MifareKey &secondKey = order.CustomerKeyFirst ? TransportKey : customerKey;
    if (!card.AuthenticateKeyA(trailerBlock, firstKey)) {
        if (!reselectSame(card, serial))
            return RecordSeen::Unreadable;
        if (!card.AuthenticateKeyA(trailerBlock, secondKey))
            return reselectSame(card, serial) ? RecordSeen::NoRecord : RecordSeen::Unreadable;
    }
    CardBlock block {};
    if (!card.Read(RecordBlock(pin.Sector), block))
        return RecordSeen::Unreadable;
    const DecodedRecord decoded = DecodeRecord(block, serial);
    if (!decoded.CheckOk || decoded.Record.Kind != 1)
        return RecordSeen::NoRecord;
    record = decoded.Record;
    return RecordSeen::Record;
}

} // namespace rfic
