// Issuing one management card, apart from any window: find the card on the
// reader (rf_card), reserve its number in the journal and ask the operator
// where the journal says so, write it (WriteManageCard), record the result.
// The main window's 写卡 and the continuous issuing both drive it.
//
// Every step that talks to something outside the process runs on a worker
// thread (the reader's own, in order; the journal connection's) and ends
// within a limit; the caller waits for it (see BackgroundCall.h). Issue()
// returns only when the card is done with: a window calls it from a task
// of its own (TWindowTask), never on its own thread, and asks its questions
// through that task. Issue() refuses to start again while it runs
// (TIssueResult::Busy).
//
// The order with a journal: rf_card (unless the caller has just found the
// card, FoundSerial); then the reservation starts on the
// journal's thread while the card library opens the card's sector
// (WriteManageCardGated), and the library waits for it before its first
// write. A reservation that needs the operator (another card holds the
// number, this card holds another one) or that fails stops the library
// there, nothing written; after the operator's 是 the number is reserved
// again and the card written. The result is recorded last (with
// RecordLater, while the caller shows its box).
//
// What holds at every outcome:
// - With a journal, nothing is written to a card before its reservation is
//   committed; a journal that cannot record (or does not answer within
//   JournalCallLimit) ends the issue before the card is written.
// - A write that failed after its first block was sent (the card lifted
//   during a write, a refusal, an answer too late) is Unknown: the card may
//   hold the number, so its row keeps it ("pending") and no other card is
//   given it. A card laid again while a row of it is "pending" is read
//   first, and its record settles that row (TCardJournal::Resolve).
// - A card that was written or refused but whose result the journal could
//   not record is reported in Unrecorded; its row stays "pending".
// - A step given up at its limit never leads to a later step: its late
//   answer is dropped, and an abandoned journal connection is not used
//   again.
#pragma once

#include "issuing/CardFields.h"
#include "journal/CardJournal.h"
#include "journal/Journal.h"
#include "platform/thread/BackgroundCall.h"
#include "shared/DeviceApi.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What one issue writes, and where.
struct TIssueRequest
{
    TCardData Card; // the packed card fields (PackCardFields)
    int32_t ReaderHandle = 0; // an open reader (rf_init)
    int32_t Port = 0; // the reader's port, 0 is COM1, as the journal records it
    std::optional<int32_t> Sector; // the sector handed to SetPin, when a key file was loaded
    // The card's serial when the caller's own rf_card on this handle has
    // just found and selected it, nothing sent to the reader since: the
    // issue writes that card without searching again. A card lifted
    // meanwhile fails its write (the card library finds it gone).
    std::optional<std::array<uint8_t, 4>> FoundSerial;
    // With a journal: return once the card is written and leave its result
    // to be recorded meanwhile (RecordPending); the caller collects it with
    // WaitForRecord, as the window does after its box "发管理卡成功！".
    bool RecordLater = false;
};

// A question to the operator before the card is written. The answer true
// goes on (the row in Holder is set aside as "replaced"); false writes
// nothing. A window asks it in a box whose default button is 否.
struct TIssueQuestion
{
    enum class TKind {
        NumberTaken, // another card holds the number: DuplicateQuestion
        CardRenumbered, // this card holds another number: RenumberQuestion
    };
    TKind Kind = TKind::NumberTaken;
    QString Text; // the question as the operator reads it
    TJournalHolder Holder; // the live row it is about
};
using TIssueAsk = std::function<bool(const TIssueQuestion &question)>;

enum class TIssueResult {
    Written, // WriteManageCard gave 0: "发管理卡成功！"
    WriteFailed, // WriteManageCard gave LibraryStatus before writing anything: "写卡失败！"
    Unknown, // WriteManageCard gave LibraryStatus after its first block write: the card may hold the number
    Unchecked, // an earlier write of this card awaits a check, and the card could not be read (Message)
    NoCard, // rf_card found none (CardStatus): "没找到IC卡！！"; the reader untouched after
    Declined, // the operator answered a question (LastQuestion) with no: nothing written
    JournalRefused, // the journal cannot record (Message): nothing written
    ReaderSilent, // the reader did not answer within its limit (Message); see Written below
    Busy, // an issue is running already: nothing done
};

struct TIssueOutcome
{
    TIssueResult Result = TIssueResult::Busy;
    // The card's serial as rf_card gave it, once a card was found.
    std::array<uint8_t, 4> Serial {};
    int32_t CardStatus = 0; // rf_card's answer
    int32_t LibraryStatus = 0; // WriteManageCard's answer, once called
    // Unknown, or ReaderSilent once the first block write was sent: the
    // card may or may not hold the number; its journal row stays "pending".
    bool WriteUnknown = false;
    // For JournalRefused and ReaderSilent: what the operator is told.
    QString Message;
    // Written or refused, but the journal could not record that: what the
    // operator is told; the row stays "pending".
    QString Unrecorded;
    // RecordLater: the result is being recorded; WaitForRecord says how it went.
    bool RecordPending = false;
    // The record of the card before, when its caller had not collected it:
    // like Unrecorded, about that card.
    QString PreviousUnrecorded;
    std::optional<TIssueQuestion> LastQuestion; // the last question asked, if any
};

// Limits of the reader's steps. The reader library bounds each exchange
// itself; these only make sure a library that does not keep to its bounds
// cannot hold the caller.
inline constexpr std::chrono::milliseconds CardSearchLimit { 10000 };
inline constexpr std::chrono::milliseconds CardWriteLimit { 20000 };
inline constexpr std::chrono::milliseconds PortOpenLimit { 30000 };
// The three as one card issue keeps to them.
struct TReaderLimits
{
    std::chrono::milliseconds Search = CardSearchLimit; // rf_card, and the read of a card laid again
    std::chrono::milliseconds Write = CardWriteLimit; // the card library's write, besides the journal's limit
    std::chrono::milliseconds Open = PortOpenLimit; // rf_init, rf_exit
};

// What the operator is told of an Unknown write of the card number.
QString UnknownWriteText(int32_t cardNumber);

class TCardIssuing
{
public:
    // devices: the reader and card functions every step calls; they outlive
    // this object and every step it gave up at its limit, which may still
    // be running.
    // limits: the program's own unless a test needs shorter ones.
    explicit TCardIssuing(TDeviceApi &devices, TReaderLimits limits = {})
        : m_devices(devices)
        , m_limits(limits)
    {
    }

    // Issues one card. journal: the run's journal (RunJournal()), null when
    // the journal is disabled: then the card is found and written as
    // without one. ask: called on the caller's thread for each question;
    // with no ask every question is answered no. A record left pending by
    // the call before is waited for first (PreviousUnrecorded); the journal
    // it was made on must still be there.
    TIssueOutcome Issue(const TIssueRequest &request, TBoundedJournal *journal, const TIssueAsk &ask);

    // Waits (within JournalCallLimit from its start) for the result left by
    // Issue with RecordLater: empty when it is recorded or none is pending,
    // else what the operator is told (the row stays "pending").
    QString WaitForRecord();

    // rf_init and rf_exit on the reader's worker, within the open limit.
    // OpenReader gives rf_init's answer, or 0 when the library did not
    // answer within the limit (a handle it gives later is closed at once);
    // 0 as well while busy.
    int32_t OpenReader(int32_t port, int32_t baud);
    void CloseReader(int32_t handle);

    // Whether an Issue(), WaitForRecord(), OpenReader() or CloseReader() is
    // running (on this object).
    bool Busy() const { return m_busy; }

private:
    // What the card library asks before its first write: whether the
    // reservation (running meanwhile, or made already) is in.
    // Without a journal the gate only tells whether the first write was
    // sent.
    struct TReservationGate
    {
        TReservationGate() = default;
        TReservationGate(TBackgroundCall<TJournalReservation> call, TDeadline deadline)
            : Call(std::move(call))
            , Deadline(deadline)
            , Journal(true)
        {
        }
        explicit TReservationGate(TJournalReservation answer)
            : Answer(std::move(answer))
            , Journal(true)
        {
        }
        // On the card library's thread: 0 to write.
        static int32_t Open(void *context);
        // On the caller's thread, for a write given up at its limit: whether
        // it was let through; if not, it never will be.
        bool Shut();
        // Once the write's call has ended: whether it was let through.
        bool Opened() const;

        std::optional<TBackgroundCall<TJournalReservation>> Call;
        TDeadline Deadline {};
        std::optional<TJournalReservation> Answer;
        bool Journal = false;

    private:
        mutable std::mutex m_lock;
        bool m_opened = false; // under m_lock
        bool m_shut = false; // under m_lock
    };

    bool readerFree();
    // For Unchecked: reads the card's record and settles its rows; empty
    // when done, else what the operator is told (Result in result).
    QString check(const TIssueRequest &request, const std::array<uint8_t, 4> &serial, TBoundedJournal *journal,
        TIssueResult &result);
    TIssueOutcome write(const TIssueRequest &request, TIssueOutcome outcome, TBoundedJournal *journal,
        const std::shared_ptr<TReservationGate> &gate);

    TDeviceApi &m_devices;
    TReaderLimits m_limits;
    bool m_busy = false;
    TBoundedJournal *m_recordJournal = nullptr; // the journal of m_record
    std::optional<TBoundedJournal::TPendingFinish> m_record;
    std::function<bool()> m_readerCallEnded; // whether the last reader step has ended
    // The reader's steps, one after another; a step given up at its limit
    // keeps it until the step ends (readerFree).
    TCallWorker m_reader;
};
