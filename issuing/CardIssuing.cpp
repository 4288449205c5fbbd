#include "issuing/CardIssuing.h"

#include "devices/rfic/CardIssue.h"
#include "journal/Journal.h"
#include "platform/core/SysUtils.h"
#include "platform/thread/BackgroundCall.h"
#include "shared/sharefun.h"

#include <QSysInfo>

#include <mutex>
#include <vector>

namespace {

struct TCardSearch
{
    int32_t Status = 0;
    std::array<uint8_t, 4> Serial {};
};

// Resets the busy flag on every way out.
class TBusyScope
{
public:
    explicit TBusyScope(bool &busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
    ~TBusyScope() { m_busy = false; }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

private:
    bool &m_busy;
};

TIssueOutcome readerSilent(const QString &message, const QString &previous)
{
    TIssueOutcome outcome;
    outcome.PreviousUnrecorded = previous;
    outcome.Result = TIssueResult::ReaderSilent;
    outcome.Message = message;
    return outcome;
}

// What the journal records of a card write: the packed card, the serial
// rf_card gave, the port, this station's host name and the login name.
TJournalCard JournalCardFor(
    const TCardData &card, const std::array<uint8_t, 4> &serial, int32_t port, std::optional<int32_t> sector)
{
    TJournalCard entry;
    entry.Station = QSysInfo::machineHostName();
    entry.Operator = CurrentLoginName();
    entry.Port = port;
    entry.Serial = HexByteText(serial.data(), 4);
    entry.Sector = sector;
    entry.UnitCode = HexByteText(card.UnitCode.data(), 2);
    entry.CardNumber = card.CardNo & 0xFFFFFF;
    entry.Version = HexByteText(&card.Version, 1);
    entry.SubCode = HexByteText(&card.SubCode, 1);
    entry.FuncAttr = HexByteText(&card.FuncAttr, 1);
    entry.IdentityCode = HexByteText(card.PersonId.data(), 4);
    return entry;
}

} // namespace

bool TCardIssuing::readerFree()
{
    return !m_readerCallEnded || m_readerCallEnded();
}

TIssueOutcome TCardIssuing::Issue(const TIssueRequest &request, TBoundedJournal *journal, const TIssueAsk &ask)
{
    if (m_busy)
        return {};
    const QString previous = WaitForRecord();
    TBusyScope busy(m_busy);
    // A reader step given up at its limit still holds the reader: no new
    // exchange joins it.
    if (!readerFree())
        return readerSilent(QStringLiteral("读卡器仍未应答，未写卡"), previous);

    std::optional<TCardSearch> found;
    if (request.FoundSerial) {
        found.emplace();
        found->Serial = *request.FoundSerial;
    } else {
        const int32_t handle = request.ReaderHandle;
        TBackgroundCall<TCardSearch> search(m_reader, [devices = &m_devices, handle] {
            TCardSearch card;
            card.Status = devices->rf_card(handle, 0, card.Serial.data());
            return card;
        });
        m_readerCallEnded = [search] { return search.Finished(); };
        found = search.Wait(DeadlineIn(m_limits.Search));
        if (!found)
            return readerSilent(QStringLiteral("读卡器没有应答，未写卡"), previous);
    }

    TIssueOutcome outcome;
    outcome.PreviousUnrecorded = previous;
    outcome.CardStatus = found->Status;
    outcome.Serial = found->Serial;
    if ((found->Status & 0xFFFF) != 0) {
        outcome.Result = TIssueResult::NoCard;
        return outcome;
    }

    if (!journal)
        return write(request, outcome, nullptr, std::make_shared<TReservationGate>());

    // The journal reserves the card number before the card is written; a
    // card that it cannot record is not written. The reservation's commit
    // runs while the card library opens the card's sector, and the library
    // waits for it before its first write.
    const TJournalCard entry = JournalCardFor(request.Card, found->Serial, request.Port, request.Sector);
    auto gate = std::make_shared<TReservationGate>(journal->StartReserve(entry), DeadlineIn(journal->Limit()));
    outcome = write(request, outcome, journal, gate);
    if (outcome.Result != TIssueResult::WriteFailed || outcome.LibraryStatus != rfic::IssueStopped)
        return outcome;

    // The gate said no: the number is another card's, the card holds
    // another number, or the journal cannot record. Ask, and reserve
    // again with the rows the operator agreed to set aside.
    TJournalReservation reservation = gate->Answer ? *gate->Answer : journal->AbandonReservation();
    std::vector<TJournalHolder> agreed;
    for (int checks = 0; reservation.Outcome == TJournalReservation::TOutcome::Unchecked; ++checks) {
        // Settled rows do not come back; rows that keep coming are another
        // program's writing, which this card waits for.
        if (checks > 0) {
            outcome.Result = TIssueResult::JournalRefused;
            outcome.Message = QStringLiteral("此卡的发卡记录不断变化，未写卡，请重试");
            return outcome;
        }
        outcome.Message = check(request, found->Serial, journal, outcome.Result);
        if (!outcome.Message.isEmpty())
            return outcome;
        reservation = journal->Reserve(entry, agreed);
    }
    while (reservation.Outcome == TJournalReservation::TOutcome::Taken
        || reservation.Outcome == TJournalReservation::TOutcome::Holds) {
        TIssueQuestion question;
        question.Holder = reservation.Holder;
        if (reservation.Outcome == TJournalReservation::TOutcome::Taken) {
            question.Kind = TIssueQuestion::TKind::NumberTaken;
            question.Text = DuplicateQuestion(entry, reservation.Holder);
        } else {
            question.Kind = TIssueQuestion::TKind::CardRenumbered;
            question.Text = RenumberQuestion(entry, reservation.Holder);
        }
        outcome.LastQuestion = question;
        if (!ask || !ask(question)) {
            outcome.Result = TIssueResult::Declined;
            return outcome;
        }
        agreed.push_back(reservation.Holder);
        reservation = journal->Reserve(entry, agreed);
    }
    if (reservation.Outcome == TJournalReservation::TOutcome::Failed) {
        outcome.Result = TIssueResult::JournalRefused;
        outcome.Message = reservation.Error;
        return outcome;
    }
    return write(request, outcome, journal, std::make_shared<TReservationGate>(reservation));
}

TIssueOutcome TCardIssuing::write(const TIssueRequest &request, TIssueOutcome outcome, TBoundedJournal *journal,
    const std::shared_ptr<TReservationGate> &gate)
{
    const int32_t handle = request.ReaderHandle;
    const TCardData card = request.Card;
    const std::array<uint8_t, 4> serial = outcome.Serial;
    TBackgroundCall<int32_t> write(m_reader, [devices = &m_devices, handle, card, serial, gate] {
        std::array<uint8_t, 3> unitCode = card.UnitCode;
        std::array<uint8_t, 4> snr = serial;
        std::array<uint8_t, 4> personId = card.PersonId;
        return devices->WriteManageCardGated(handle, unitCode.data(), snr.data(), card.CardNo, card.Version,
            card.SubCode, card.FuncAttr, personId.data(), 1, &TReservationGate::Open, gate.get());
    });
    m_readerCallEnded = [write] { return write.Finished(); };
    const std::optional<int32_t> result
        = write.Wait(DeadlineIn(m_limits.Write + (journal ? journal->Limit() : std::chrono::milliseconds(0))));
    if (!result) {
        // A write let through may have reached the card: the row stays
        // "pending", which is what the journal knows, until the card is
        // read again. One not let through never will be.
        outcome.Result = TIssueResult::ReaderSilent;
        outcome.WriteUnknown = gate->Shut();
        outcome.Message = outcome.WriteUnknown ? QStringLiteral("读卡器没有应答。") + UnknownWriteText(card.CardNo)
                                               : QStringLiteral("读卡器没有应答，未写卡");
        return outcome;
    }
    outcome.LibraryStatus = *result;
    // A failure after the first block write was sent says nothing of what
    // the card took: the card lifted just after a block, or an answer lost.
    outcome.WriteUnknown = *result != 0 && gate->Opened();
    outcome.Result = *result == 0 ? TIssueResult::Written
        : outcome.WriteUnknown    ? TIssueResult::Unknown
                                  : TIssueResult::WriteFailed;
    if (!journal || *result == rfic::IssueStopped)
        return outcome;
    // The card library failed before it asked the gate (no card, wrong key):
    // nothing written, and a reservation made meanwhile records that.
    if (!gate->Answer)
        gate->Answer = gate->Call ? gate->Call->Wait(gate->Deadline) : std::nullopt;
    if (!gate->Answer) {
        journal->AbandonReservation();
        return outcome;
    }
    const bool known = !outcome.WriteUnknown;
    if (request.RecordLater && gate->Answer->Outcome == TJournalReservation::TOutcome::Reserved) {
        m_record = journal->StartFinish(*gate->Answer, *result, known);
        m_recordJournal = journal;
        outcome.RecordPending = true;
        return outcome;
    }
    outcome.Unrecorded = journal->Finish(*gate->Answer, *result, known);
    return outcome;
}

QString TCardIssuing::check(
    const TIssueRequest &request, const std::array<uint8_t, 4> &serial, TBoundedJournal *journal, TIssueResult &result)
{
    struct TRead
    {
        int32_t Status = 0;
        std::array<uint8_t, 3> UnitCode {};
        int32_t CardNumber = 0;
    };
    const int32_t handle = request.ReaderHandle;
    TBackgroundCall<TRead> read(m_reader, [devices = &m_devices, handle, serial] {
        TRead card;
        std::array<uint8_t, 4> snr = serial;
        card.Status = devices->ReadManageCard(handle, snr.data(), card.UnitCode.data(), &card.CardNumber);
        return card;
    });
    m_readerCallEnded = [read] { return read.Finished(); };
    const std::optional<TRead> seen = read.Wait(DeadlineIn(m_limits.Search));
    if (!seen) {
        result = TIssueResult::ReaderSilent;
        return QStringLiteral("读卡器没有应答，未写卡");
    }
    if (seen->Status < 0) {
        result = TIssueResult::Unchecked;
        return QStringLiteral("这张卡上次写卡未完成，现在读不出它的记录，未写卡。请把卡放稳后再试。");
    }
    std::optional<TCardHolding> holding;
    if (seen->Status == 0)
        holding = TCardHolding { HexByteText(seen->UnitCode.data(), 2), seen->CardNumber };
    const QString cardSerial = HexByteText(serial.data(), 4);
    const auto resolved = journal->Call<std::optional<QString>>(
        [cardSerial, holding](TCardJournal &cardJournal) -> std::optional<QString> {
            try {
                cardJournal.Resolve(cardSerial, holding);
                return std::nullopt;
            } catch (const EOdbcError &error) {
                return error.Message.section(u'\n', 0, 0);
            }
        });
    if (resolved && !*resolved)
        return QString();
    result = TIssueResult::JournalRefused;
    return resolved ? QStringLiteral("发卡记录无法更新，未写卡：") + **resolved
                    : QStringLiteral("发卡记录无法更新，未写卡：数据库没有及时应答");
}

int32_t TCardIssuing::OpenReader(int32_t port, int32_t baud)
{
    if (m_busy || !readerFree())
        return 0;
    TBusyScope busy(m_busy);
    // Whether the caller has given up: a handle that comes after is closed.
    struct TGivenUp
    {
        std::mutex Lock;
        bool Yes = false;
    };
    auto givenUp = std::make_shared<TGivenUp>();
    TBackgroundCall<int32_t> open(m_reader, [devices = &m_devices, port, baud, givenUp] {
        const int32_t handle = devices->rf_init(port, baud);
        std::lock_guard lock(givenUp->Lock);
        if (handle > 0 && givenUp->Yes) {
            devices->rf_exit(handle);
            return 0;
        }
        return handle;
    });
    m_readerCallEnded = [open] { return open.Finished(); };
    if (const std::optional<int32_t> handle = open.Wait(DeadlineIn(m_limits.Open)))
        return *handle;
    {
        std::lock_guard lock(givenUp->Lock);
        givenUp->Yes = true;
    }
    // It may have come between the deadline and the line above.
    if (const std::optional<int32_t> late = open.Wait(DeadlineIn(std::chrono::milliseconds(0))); late && *late > 0)
        m_devices.rf_exit(*late);
    return 0;
}

void TCardIssuing::CloseReader(int32_t handle)
{
    if (m_busy)
        return;
    TBusyScope busy(m_busy);
    TBackgroundCall<int32_t> close(m_reader, [devices = &m_devices, handle] { return devices->rf_exit(handle); });
    m_readerCallEnded = [close] { return close.Finished(); };
    close.Wait(DeadlineIn(m_limits.Open));
}

QString TCardIssuing::WaitForRecord()
{
    if (!m_record || m_busy)
        return QString();
    TBusyScope busy(m_busy);
    const QString unrecorded = m_recordJournal->FinishAnswer(*m_record);
    m_record.reset();
    m_recordJournal = nullptr;
    return unrecorded;
}

int32_t TCardIssuing::TReservationGate::Open(void *context)
{
    auto *gate = static_cast<TReservationGate *>(context);
    if (!gate->Answer && gate->Call)
        gate->Answer = gate->Call->Wait(gate->Deadline);
    const bool reserved
        = !gate->Journal || (gate->Answer && gate->Answer->Outcome == TJournalReservation::TOutcome::Reserved);
    std::lock_guard lock(gate->m_lock);
    gate->m_opened = reserved && !gate->m_shut;
    return gate->m_opened ? 0 : 1;
}

bool TCardIssuing::TReservationGate::Shut()
{
    std::lock_guard lock(m_lock);
    m_shut = true;
    return m_opened;
}

bool TCardIssuing::TReservationGate::Opened() const
{
    std::lock_guard lock(m_lock);
    return m_opened;
}

QString UnknownWriteText(int32_t cardNumber)
{
    return QStringLiteral(
        "写卡没有完成，这张卡上可能已写入卡号 %1。请把这张卡重新放到读卡器上核对（写卡或连续发卡时会先读出它）。")
        .arg(CardNumberText(cardNumber));
}
