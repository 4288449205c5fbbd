#include "issuing/CardIssuing.h"

#include "devices/rfic/CardIssue.h"
#include "issuing/BackgroundCall.h"
#include "journal/Journal.h"
#include "shared/ShareApi.h"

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
        TBackgroundCall<TCardSearch> search([handle] {
            TCardSearch card;
            card.Status = rf_card(handle, 0, card.Serial.data());
            return card;
        });
        m_readerCallEnded = [search] { return search.Finished(); };
        found = search.Wait(DeadlineIn(CardSearchLimit));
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
        return write(request, outcome, nullptr, {});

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
    TBackgroundCall<int32_t> write([handle, card, serial, gate] {
        std::array<uint8_t, 3> unitCode = card.UnitCode;
        std::array<uint8_t, 4> snr = serial;
        std::array<uint8_t, 4> personId = card.PersonId;
        if (!gate)
            return WriteManageCard(handle, unitCode.data(), snr.data(), card.CardNo, card.Version, card.SubCode,
                card.FuncAttr, personId.data(), 1);
        return WriteManageCardGated(handle, unitCode.data(), snr.data(), card.CardNo, card.Version, card.SubCode,
            card.FuncAttr, personId.data(), 1, &TReservationGate::Open, gate.get());
    });
    m_readerCallEnded = [write] { return write.Finished(); };
    const std::optional<int32_t> result
        = write.Wait(DeadlineIn(CardWriteLimit + (journal ? journal->Limit() : std::chrono::milliseconds(0))));
    if (!result) {
        // The card may be written or not: the row says "pending", which is
        // what the journal knows.
        outcome.Result = TIssueResult::ReaderSilent;
        outcome.WriteUnknown = true;
        outcome.Message = journal ? QStringLiteral("读卡器没有应答，不知是否已写卡；发卡记录仍为待定（pending）")
                                  : QStringLiteral("读卡器没有应答，不知是否已写卡");
        return outcome;
    }
    outcome.LibraryStatus = *result;
    outcome.Result = *result == 0 ? TIssueResult::Written : TIssueResult::WriteFailed;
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
    if (request.RecordLater && gate->Answer->Outcome == TJournalReservation::TOutcome::Reserved) {
        m_record = journal->StartFinish(*gate->Answer, *result);
        m_recordJournal = journal;
        outcome.RecordPending = true;
        return outcome;
    }
    outcome.Unrecorded = journal->Finish(*gate->Answer, *result);
    return outcome;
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
    TBackgroundCall<int32_t> open([port, baud, givenUp] {
        const int32_t handle = rf_init(port, baud);
        std::lock_guard lock(givenUp->Lock);
        if (handle > 0 && givenUp->Yes) {
            rf_exit(handle);
            return 0;
        }
        return handle;
    });
    m_readerCallEnded = [open] { return open.Finished(); };
    if (const std::optional<int32_t> handle = open.Wait(DeadlineIn(PortOpenLimit)))
        return *handle;
    {
        std::lock_guard lock(givenUp->Lock);
        givenUp->Yes = true;
    }
    // It may have come between the deadline and the line above.
    if (const std::optional<int32_t> late = open.Wait(DeadlineIn(std::chrono::milliseconds(0))); late && *late > 0)
        rf_exit(*late);
    return 0;
}

void TCardIssuing::CloseReader(int32_t handle)
{
    if (m_busy)
        return;
    TBusyScope busy(m_busy);
    TBackgroundCall<int32_t> close([handle] { return rf_exit(handle); });
    m_readerCallEnded = [close] { return close.Finished(); };
    close.Wait(DeadlineIn(PortOpenLimit));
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
    const bool reserved = gate->Answer && gate->Answer->Outcome == TJournalReservation::TOutcome::Reserved;
    return reserved ? 0 : 1;
}
