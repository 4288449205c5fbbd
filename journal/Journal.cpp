/*
 * Turns the journal settings into a journal object whose calls are limited in time, and words the
 * questions a card write asks. LoadJournalConfig fills JournalConfig; the source built on that
 * global compares connection strings at each request and hands out a TBoundedJournal. There
 * current() picks the journal and worker, the call is started on that worker, m_lastEnded keeps a
 * way to ask whether it ended, and the caller waits until a deadline. Missing the deadline
 * abandons the journal, so that the next current() starts afresh.
 */
#include "journal/Journal.h"

#include "platform/core/SysUtils.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QDateTime>

#include <memory>

TJournalConfig JournalConfig;
std::optional<int32_t> JournalSector;

namespace {

bool flag(const QString &text, bool def)
{
    // Any number but 0 is true: "2" gives true, while "yes" is no number and gives def.
    const std::optional<int32_t> value = TryStrToInt(text);
    return value ? *value != 0 : def;
}

} // namespace

TJournalConfig JournalConfigFrom(const std::function<QString(const QString &key)> &value)
{
    TJournalConfig config;
    config.Enabled = flag(value(QStringLiteral("Enabled")), true);
    // Trimmed, so that a value of blanks alone counts as empty and selects the embedded file.
    config.ConnectionString = value(QStringLiteral("ConnectionString")).trimmed();
    config.AutoAdvance = flag(value(QStringLiteral("AutoAdvance")), false);
    return config;
}

void LoadJournalConfig()
{
    // Assigned in place: RunJournalSource keeps a reference to this object, so a reload reaches
    // the next Journal() call.
    JournalConfig = JournalConfigFrom(
        [](const QString &key) { return VarToStr(ReadIniValue(ivkText, QStringLiteral("Journal"), key)); });
}

QString JournalConnectionString(const TJournalConfig &config, const QString &programDir)
{
    if (!config.ConnectionString.isEmpty())
        return config.ConnectionString;
    // "/opt/x" and "/opt/x/" both lead to "/opt/x/journal.db".
    const QString dir = programDir.endsWith(u'/') ? programDir : programDir + u'/';
    return TCardJournal::EmbeddedConnectionString(dir + QLatin1String(JournalFileName));
}

TBoundedJournal::TBoundedJournal(QString connectionString, std::chrono::milliseconds limit)
    : m_connectionString(std::move(connectionString))
    , m_limit(limit)
{
}

std::shared_ptr<TCardJournal> TBoundedJournal::current()
{
    // A connection whose last call was abandoned at its deadline is in a
    // state no one knows: it is left to that call, even once it ended.
    if (!m_journal || m_journal->Abandoned() || (m_lastEnded && !m_lastEnded())) {
        // The worker too: the call it runs still holds it.
        m_worker = std::make_unique<TCallWorker>();
        // Shared with the lambda of each call, so a journal replaced here lives on until the call
        // still using it lets go.
        m_journal = std::make_shared<TCardJournal>(m_connectionString);
        // The new journal has had no call yet. With the old function kept, the next current()
        // would ask about the abandoned call and throw this journal away as well.
        m_lastEnded = nullptr;
    }
    return m_journal;
}

TBackgroundCall<TJournalReservation> TBoundedJournal::StartReserve(
    const TJournalCard &card, const std::vector<TJournalHolder> &agreed)
{
    // Must come before m_worker is used: current() makes the worker on first use and may replace
    // it later. The lambda copies all it needs, as it can outlive this function and its arguments.
    std::shared_ptr<TCardJournal> journal = current();
    TBackgroundCall<TJournalReservation> call(*m_worker, [journal, card, agreed] {
        return agreed.empty() ? journal->Reserve(card) : journal->ReserveReplacing(card, agreed);
    });
    m_lastEnded = [call] { return call.Finished(); };
    return call;
}

TJournalReservation TBoundedJournal::AbandonReservation()
{
    // Null while no call was ever started; the failed result is given all the same.
    if (m_journal)
        m_journal->Abandon();
    TJournalReservation r;
    r.Outcome = TJournalReservation::TOutcome::Failed;
    // Dividing by 1000.0 keeps fractions: 5000 ms reads "5", 1500 ms reads "1.5".
    r.Error = QStringLiteral("发卡记录无法写入，未写卡：数据库%1秒内没有应答").arg(m_limit.count() / 1000.0);
    return r;
}

TJournalReservation TBoundedJournal::Reserve(const TJournalCard &card, const std::vector<TJournalHolder> &agreed)
{
    auto call = StartReserve(card, agreed);
    if (std::optional<TJournalReservation> answer = call.Wait(DeadlineIn(m_limit)))
        return std::move(*answer);
    return AbandonReservation();
}

QString TBoundedJournal::Finish(const TJournalReservation &reservation, int32_t libraryStatus, bool known)
{
    TPendingFinish pending = StartFinish(reservation, libraryStatus, known);
    return FinishAnswer(pending);
}

TBoundedJournal::TPendingFinish TBoundedJournal::StartFinish(
    const TJournalReservation &reservation, int32_t libraryStatus, bool known)
{
    std::shared_ptr<TCardJournal> journal = current();
    TBackgroundCall<QString> call(*m_worker, [journal, reservation, libraryStatus, known] {
        return known ? journal->Finish(reservation, libraryStatus) : journal->FinishUnknown(reservation, libraryStatus);
    });
    m_lastEnded = [call] { return call.Finished(); };
    // The deadline is fixed here, not in FinishAnswer: if the caller spends 2 of the 5 seconds on
    // other work, the wait has 3 left.
    return { call, DeadlineIn(m_limit) };
}

QString TBoundedJournal::FinishAnswer(TPendingFinish &pending)
{
    if (std::optional<QString> answer = pending.Call.Wait(pending.Deadline))
        return *answer;
    // Abandons whatever journal is current, so the answer must be fetched before another call is
    // started on this object.
    if (m_journal)
        m_journal->Abandon();
    return QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：数据库%1秒内没有应答")
        .arg(m_limit.count() / 1000.0);
}

// Both arguments are kept as references, so they must outlive the source.
TJournalSource::TJournalSource(const TJournalConfig &config, const QString &programDir)
    : m_config(config)
    , m_programDir(programDir)
{
    // The threads a journal leaves at the end are joined by this, which
    // must outlive the journal: made first, it goes last.
    TAbandonedThreads::Instance();
}

TBoundedJournal *TJournalSource::Journal()
{
    if (!m_config.Enabled) {
        m_journal.reset(); // its connection is not kept
        return nullptr;
    }
    // Made anew only when the settings name another journal.
    const QString connectionString = ConnectionString();
    if (!m_journal || connectionString != m_madeFor) {
        // Destroys the previous journal: a pointer handed out earlier is no longer valid after
        // this.
        m_journal = std::make_unique<TBoundedJournal>(connectionString);
        m_madeFor = connectionString;
    }
    return m_journal.get();
}

QString TJournalSource::ConnectionString() const
{
    return JournalConnectionString(m_config, m_programDir);
}

TJournalSource &RunJournalSource()
{
    static TJournalSource source(JournalConfig, AppPath);
    return source;
}

TBoundedJournal *RunJournal()
{
    return RunJournalSource().Journal();
}

QString DuplicateQuestion(const TJournalCard &card, const TJournalHolder &holder)
{
    const QDateTime time = QDateTime::fromString(holder.Time, Qt::ISODateWithMs);
    // A time that cannot be parsed is shown as stored, so the question still says something. The
    // same holds in RenumberQuestion.
    const QString when
        = time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : holder.Time;
    return QStringLiteral("卡号 %1 已于 %2 发给卡 %3。\n是否继续发卡？")
        .arg(CardNumberText(card.CardNumber), when, holder.Serial);
}

QString RenumberQuestion(const TJournalCard &card, const TJournalHolder &holder)
{
    const QDateTime time = QDateTime::fromString(holder.Time, Qt::ISODateWithMs);
    const QString when
        = time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : holder.Time;
    // The journal keys a card on its unit code and number: a change of the
    // unit code alone is a change all the same, and the question names it.
    if (holder.UnitCode != card.UnitCode)
        return QStringLiteral("卡 %1 已于 %2 发为单位编码 %3、卡号 %4。\n是否改发单位编码 %5、卡号 %6？")
            .arg(card.Serial, when, holder.UnitCode, CardNumberText(holder.CardNumber), card.UnitCode,
                CardNumberText(card.CardNumber));
    return QStringLiteral("卡 %1 已于 %2 发为卡号 %3。\n是否改发卡号 %4？")
        .arg(card.Serial, when, CardNumberText(holder.CardNumber), CardNumberText(card.CardNumber));
}

std::optional<QString> NextCardNumberText(int32_t cardNumber)
{
    // Card numbers have three bytes. 0x0000FF steps to 0x000100, but 0xFFFFFF has no successor,
    // and a negative number is refused too.
    if (cardNumber < 0 || cardNumber >= 0xFFFFFF)
        return std::nullopt;
    return CardNumberText(cardNumber + 1);
}
