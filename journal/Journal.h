// The run's journal: its settings from section "Journal" of the settings
// file, the journal object the card write uses, and what the write records
// and asks.
//
//   Enabled           1 (default); 0: no journal, the write is as it always was
//   ConnectionString  an ODBC connection string; empty (default): journal.db beside the program
//   AutoAdvance       0 (default); 1: the card number field steps on after each card issued
#pragma once

#include "journal/CardJournal.h"
#include "platform/thread/BackgroundCall.h"
#include "shared/sharefun.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TJournalConfig
{
    bool Enabled = true;
    QString ConnectionString;
    bool AutoAdvance = false;
};

// Loaded at start-up; the defaults until then.
extern TJournalConfig JournalConfig;
// The sector handed to the card library with the key file's key, when the
// key file has been loaded.
extern std::optional<int32_t> JournalSector;

inline constexpr const char *JournalFileName = "journal.db";

// The section's settings from value(key), the stored text of a key of
// "Journal" (empty when missing). Enabled and AutoAdvance are whole numbers
// as the settings store reads them; missing, empty or no number gives the
// default.
TJournalConfig JournalConfigFrom(const std::function<QString(const QString &key)> &value);
// Start-up: reads the section through the settings store, from
// "KelvoConfig.ini" like the reader settings.
void LoadJournalConfig();

// The configured connection string, or the embedded file in programDir.
QString JournalConnectionString(const TJournalConfig &config, const QString &programDir);

// How long one call of the journal may take, whatever the database or the
// network does: a login or a statement that does not answer by then is
// given up.
inline constexpr std::chrono::milliseconds JournalCallLimit { 5000 };

// The journal's calls, one after another on the connection's own worker
// thread and each within a limit, so that the caller's thread never waits
// longer. A call still running at its deadline is abandoned together with
// its connection and its worker: the answer it gives later is dropped, and
// the next call works on a new journal object with a connection and a
// worker of its own. Used from one thread at a time.
class TBoundedJournal
{
public:
    explicit TBoundedJournal(QString connectionString, std::chrono::milliseconds limit = JournalCallLimit);

    std::chrono::milliseconds Limit() const { return m_limit; }

    // TCardJournal::Reserve, or ReserveReplacing when rows were agreed to,
    // started on the worker; Wait on the answer (AbandonReservation
    // when none came in time).
    TBackgroundCall<TJournalReservation> StartReserve(
        const TJournalCard &card, const std::vector<TJournalHolder> &agreed = {});
    // StartReserve and its answer within the limit.
    TJournalReservation Reserve(const TJournalCard &card, const std::vector<TJournalHolder> &agreed = {});
    // TCardJournal::Finish within the limit: empty when the result is
    // recorded, else why not (the row stays "pending").
    // known false: the write failed after its first block was sent
    // (TCardJournal::FinishUnknown).
    QString Finish(const TJournalReservation &reservation, int32_t libraryStatus, bool known = true);
    // Finish started on the worker; FinishAnswer gives what Finish
    // would have (within the limit from the start).
    struct TPendingFinish
    {
        TBackgroundCall<QString> Call;
        TDeadline Deadline;
    };
    TPendingFinish StartFinish(const TJournalReservation &reservation, int32_t libraryStatus, bool known = true);
    QString FinishAnswer(TPendingFinish &pending);
    // Any other call (the rows for a view): its answer, or none when it did
    // not end within the limit.
    template <typename R> std::optional<R> Call(std::function<R(TCardJournal &)> operation)
    {
        std::shared_ptr<TCardJournal> journal = current();
        TBackgroundCall<R> call(*m_worker, [journal, operation = std::move(operation)] { return operation(*journal); });
        m_lastEnded = [call] { return call.Finished(); };
        std::optional<R> answer = call.Wait(DeadlineIn(m_limit));
        if (!answer)
            journal->Abandon();
        return answer;
    }

    // What a reservation that gave no answer within the limit comes to: the
    // journal cannot record, no card is written. The call under way runs no
    // further statement.
    TJournalReservation AbandonReservation();

private:
    std::shared_ptr<TCardJournal> current();

    QString m_connectionString;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<TCardJournal> m_journal;
    std::unique_ptr<TCallWorker> m_worker; // m_journal's calls, in order
    std::function<bool()> m_lastEnded; // whether m_journal's last call has ended
};

// The journal that settings name for a program directory: made on first
// use, made anew when the settings name another one, none while they
// disable it (which also lets its connection go). Both are read at each
// call, so a change of the settings is seen at the next card. Used from one
// thread at a time; the journal it gave is used no longer than it lives.
class TJournalSource
{
public:
    TJournalSource(const TJournalConfig &config, const QString &programDir);
    TJournalSource(const TJournalSource &) = delete;
    TJournalSource &operator=(const TJournalSource &) = delete;

    // The journal, or null when disabled.
    TBoundedJournal *Journal();
    // JournalConnectionString of the settings and the directory.
    QString ConnectionString() const;
    const TJournalConfig &Settings() const { return m_config; }

private:
    const TJournalConfig &m_config;
    const QString &m_programDir;
    std::unique_ptr<TBoundedJournal> m_journal;
    QString m_madeFor; // m_journal's connection string
};

// The process's journal source, on JournalConfig and AppPath.
TJournalSource &RunJournalSource();
// The run's journal: RunJournalSource().Journal().
TBoundedJournal *RunJournal();

// "卡号 … 已于 … 发给卡 …。" and, on a line of its own, "是否继续发卡？", with
// the card number as the field shows it, the holder's date in local time and
// its card serial. The question stands on its own line, so that a box never
// wraps it inside a word.
QString DuplicateQuestion(const TJournalCard &card, const TJournalHolder &holder);

// "卡 … 已于 … 发为卡号 …。" and "是否改发卡号 …？" on a line of its own: the
// card, laid again for another number, holds the row holder (its date in
// local time) under the number it was given then. Where the unit codes
// differ, both name the unit code too ("发为单位编码 …、卡号 …").
QString RenumberQuestion(const TJournalCard &card, const TJournalHolder &holder);

// The card number field after cardNumber ("00 01 03"); none after FF FF FF.
std::optional<QString> NextCardNumberText(int32_t cardNumber);
