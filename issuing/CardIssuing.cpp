#include "issuing/CardIssuing.h"

#include "issuing/BackgroundCall.h"
#include "journal/Journal.h"
#include "shared/ShareApi.h"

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

TIssueOutcome readerSilent(const QString &message)
{
    TIssueOutcome outcome;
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
    TBusyScope busy(m_busy);
    // A reader step given up at its limit still holds the reader: no new
    // exchange joins it.
    if (!readerFree())
        return readerSilent(QStringLiteral("读卡器仍未应答，未写卡"));

    const int32_t handle = request.ReaderHandle;
    TBackgroundCall<TCardSearch> search([handle] {
        TCardSearch found;
        found.Status = rf_card(handle, 0, found.Serial.data());
        return found;
    });
    m_readerCallEnded = [search] { return search.Finished(); };
    const std::optional<TCardSearch> found = search.Wait(DeadlineIn(CardSearchLimit));
    if (!found)
        return readerSilent(QStringLiteral("读卡器没有应答，未写卡"));

    TIssueOutcome outcome;
    outcome.CardStatus = found->Status;
    outcome.Serial = found->Serial;
    if ((found->Status & 0xFFFF) != 0) {
        outcome.Result = TIssueResult::NoCard;
        return outcome;
    }

    // The journal reserves the card number before the card is written; a
    // card that it cannot record is not written.
    TJournalReservation reservation;
    if (journal) {
        const TJournalCard entry = JournalCardFor(request.Card, found->Serial, request.Port, request.Sector);
        std::vector<TJournalHolder> agreed;
        reservation = journal->Reserve(entry);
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
    }

    const TCardData card = request.Card;
    const std::array<uint8_t, 4> serial = found->Serial;
    TBackgroundCall<int32_t> write([handle, card, serial] {
        std::array<uint8_t, 3> unitCode = card.UnitCode;
        std::array<uint8_t, 4> snr = serial;
        std::array<uint8_t, 4> personId = card.PersonId;
        return WriteManageCard(handle, unitCode.data(), snr.data(), card.CardNo, card.Version, card.SubCode,
            card.FuncAttr, personId.data(), 1);
    });
    m_readerCallEnded = [write] { return write.Finished(); };
    const std::optional<int32_t> result = write.Wait(DeadlineIn(CardWriteLimit));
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
    if (journal)
        outcome.Unrecorded = journal->Finish(reservation, *result);
    return outcome;
}
