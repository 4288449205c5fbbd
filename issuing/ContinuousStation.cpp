#include "issuing/ContinuousStation.h"

#include "devices/rfic/CardIssue.h"
#include "journal/Journal.h"
#include "shared/sharevar.h"

#include <QDateTime>

// The reader library's codes for no card and for a card of another kind.
#include "devices/iccrf/iccrf_ext.h"

namespace {

QString numberText(int32_t number)
{
    const uint8_t bytes[3] = { uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number) };
    return HexByteText(bytes, 3);
}

QString localTime(const QString &utc)
{
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : utc;
}

} // namespace

TReaderStation::TReaderStation(TDeviceApi &devices, const TIssueRequest &card, TBoundedJournal *journal)
    : m_devices(devices)
    , m_request(card)
    , m_journal(journal)
    , m_issuing(devices)
{
}

TCardOnReader TReaderStation::Look()
{
    m_selected.reset();
    TCardOnReader seen;
    const int32_t status = m_devices.rf_card(m_request.ReaderHandle, 0, seen.Serial.data());
    // Any proper answer, a card or none, ends a run of faults.
    if (status == ICCRF_OK) {
        seen.Kind = TCardOnReader::TKind::Card;
        m_selected = seen.Serial;
    } else if (status == ICCRF_ECARD) {
        seen.Kind = TCardOnReader::TKind::NotClassic;
    } else if (status != ICCRF_ENOCARD) {
        if (++m_faults < FaultsInARow)
            return seen;
        seen.Kind = TCardOnReader::TKind::ReaderFault;
        seen.Message = QStringLiteral("读卡器没有正常应答（%1），连续发卡已停止").arg(status);
        m_readerLost = true;
    }
    m_faults = 0;
    return seen;
}

TStationIssue TReaderStation::Issue(int32_t cardNumber, const std::array<uint8_t, 4> &serial)
{
    using TResult = TStationIssue::TResult;
    // A card the journal holds under a number keeps it: nothing is written
    // to it, whichever number it holds.
    TJournalFilter ofCard;
    ofCard.Serial = SerialText(serial);
    ofCard.Live = true;
    const auto held = m_journal->Call<std::variant<std::vector<TJournalRow>, QString>>(
        [ofCard](TCardJournal &journal) -> std::variant<std::vector<TJournalRow>, QString> {
            try {
                return journal.RowsPage(ofCard, std::nullopt, 1);
            } catch (const EOdbcError &error) {
                return error.Message.section(u'\n', 0, 0);
            }
        });
    if (!held)
        return { TResult::JournalLost, QStringLiteral("发卡记录没有应答，未写卡") };
    if (const QString *error = std::get_if<QString>(&*held))
        return { TResult::JournalLost, QStringLiteral("发卡记录无法读取，未写卡：") + *error };
    const auto &rows = std::get<std::vector<TJournalRow>>(*held);
    // A row awaiting a check is settled by the issue, which reads the card
    // first; what the card holds then decides.
    if (!rows.empty() && rows.front().Status != QLatin1String("pending")) {
        const TJournalRow &row = rows.front();
        return { TResult::AlreadyIssued,
            QStringLiteral("已于 %1 发为卡号 %2").arg(localTime(row.Time), numberText(row.Card.CardNumber)) };
    }

    TIssueRequest request = m_request;
    request.Card.CardNo = cardNumber;
    // The look has just selected this card and only the journal was asked
    // since, so the issue writes it without a second search. Once an issue
    // has used the reader (a number passed over and tried again), the next
    // one searches for the card itself.
    if (m_selected == serial)
        request.FoundSerial = serial;
    m_selected.reset();
    const TIssueOutcome outcome = m_issuing.Issue(request, m_journal, [](const TIssueQuestion &) { return false; });
    switch (outcome.Result) {
    case TIssueResult::Written:
        if (!outcome.Unrecorded.isEmpty())
            return { TResult::WrittenUnrecorded, outcome.Unrecorded };
        return { TResult::Written, QString() };
    case TIssueResult::WriteFailed:
        if (!outcome.Unrecorded.isEmpty())
            return { TResult::JournalLost, outcome.Unrecorded };
        // A card lifted after the look is found gone by the card library
        // before anything is written to it.
        if (outcome.LibraryStatus == rfic::IssueCardLost)
            return { TResult::WriteFailed, QStringLiteral("没找到IC卡，卡已拿开") };
        return { TResult::WriteFailed, QStringLiteral("卡库返回%1").arg(outcome.LibraryStatus) };
    case TIssueResult::Unknown:
        if (!outcome.Unrecorded.isEmpty())
            return { TResult::JournalLost, outcome.Unrecorded };
        return { TResult::WriteUnknown, UnknownWriteText(cardNumber) };
    case TIssueResult::Unchecked:
        return { TResult::WriteFailed, outcome.Message };
    case TIssueResult::NoCard:
        return { TResult::WriteFailed, QStringLiteral("没找到IC卡，卡已拿开") };
    case TIssueResult::Declined:
        if (outcome.LastQuestion && outcome.LastQuestion->Kind == TIssueQuestion::TKind::NumberTaken)
            return { TResult::NumberTaken, QStringLiteral("已发给卡 %1").arg(outcome.LastQuestion->Holder.Serial) };
        if (outcome.LastQuestion)
            return { TResult::AlreadyIssued,
                QStringLiteral("已于 %1 发为卡号 %2")
                    .arg(localTime(outcome.LastQuestion->Holder.Time),
                        numberText(outcome.LastQuestion->Holder.CardNumber)) };
        return { TResult::AlreadyIssued, QString() };
    case TIssueResult::JournalRefused:
        return { TResult::JournalLost, outcome.Message };
    case TIssueResult::ReaderSilent:
        m_readerLost = true;
        return { TResult::ReaderLost, outcome.Message };
    case TIssueResult::Busy:
        break;
    }
    return { TResult::WriteFailed, QStringLiteral("上一张卡仍在处理中") };
}

void TReaderStation::Beep(bool ok)
{
    m_devices.rf_beep(m_request.ReaderHandle, ok ? BeepOk : BeepErr);
}
