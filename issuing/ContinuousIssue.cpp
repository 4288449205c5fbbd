#include "issuing/ContinuousIssue.h"

#include "journal/Journal.h"

namespace {

constexpr int32_t LastCardNumber = 0xFFFFFF;

} // namespace

QString SerialText(const std::array<uint8_t, 4> &serial)
{
    return HexByteText(serial.data(), 4);
}

TContinuousIssue::TContinuousIssue(std::shared_ptr<TContinuousStation> station, int32_t firstNumber, TListener listener)
    : m_station(std::move(station))
    , m_listener(std::move(listener))
{
    m_state.NextNumber = firstNumber;
    m_state.Message = QStringLiteral("请放卡");
    m_thread = std::thread(&TContinuousIssue::run, this);
}

TContinuousIssue::~TContinuousIssue()
{
    Stop();
    m_thread.join();
}

void TContinuousIssue::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void TContinuousIssue::publish()
{
    // The end is told once.
    if (m_endTold)
        return;
    m_endTold = m_state.Ended;
    m_listener(m_state);
}

// Waits for pause, or until Stop; false when the run is to end.
bool TContinuousIssue::rest(std::chrono::milliseconds pause)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, pause, [this] { return m_stop; });
}

void TContinuousIssue::run()
{
    publish();
    // The card handled last, while it stays on the reader; a card of
    // another kind counts as one card too.
    std::optional<std::array<uint8_t, 4>> handled;
    bool otherHandled = false;
    while (!m_state.Ended && rest(std::chrono::milliseconds(0))) {
        const TCardOnReader seen = m_station->Look();
        switch (seen.Kind) {
        case TCardOnReader::TKind::None:
            handled.reset();
            otherHandled = false;
            rest(EmptyPause);
            break;
        case TCardOnReader::TKind::ReaderFault:
            m_state.Ended = true;
            m_state.EndReason = seen.Message;
            break;
        case TCardOnReader::TKind::NotClassic:
            handled.reset();
            if (!otherHandled) {
                otherHandled = true;
                m_state.Message = QStringLiteral("这张卡不是 MIFARE Classic 卡，未写卡");
                m_state.Error = true;
                m_station->Beep(false);
                publish();
            }
            rest(HeldPause);
            break;
        case TCardOnReader::TKind::Card:
            otherHandled = false;
            if (handled == seen.Serial) {
                rest(HeldPause);
                break;
            }
            handled = seen.Serial;
            handle(seen.Serial);
            break;
        }
    }
    m_state.Ended = true;
    publish();
}

void TContinuousIssue::handle(const std::array<uint8_t, 4> &serial)
{
    const QString card = SerialText(serial);
    // A number another card holds (another station's, an earlier run's) is
    // passed over: the card takes the next free one.
    for (int skipped = 0;; ++skipped) {
        const int32_t number = m_state.NextNumber;
        const TStationIssue issue = m_station->Issue(number, serial);
        m_state.Error = issue.Result != TStationIssue::TResult::Written;
        switch (issue.Result) {
        case TStationIssue::TResult::Written:
        case TStationIssue::TResult::WrittenUnrecorded:
            ++m_state.Issued;
            m_state.LastNumber = number;
            m_state.LastSerial = card;
            m_state.Message = QStringLiteral("卡 %1 已写入卡号 %2").arg(card, CardNumberText(number));
            step();
            if (issue.Result == TStationIssue::TResult::WrittenUnrecorded) {
                m_state.Ended = true;
                m_state.EndReason = issue.Message;
            }
            break;
        case TStationIssue::TResult::AlreadyIssued:
            m_state.Message = QStringLiteral("卡 %1 已发过卡，未写卡：%2").arg(card, issue.Message);
            break;
        case TStationIssue::TResult::NumberTaken:
            m_state.Message
                = QStringLiteral("卡号 %1 已被占用（%2），改用下一个卡号").arg(CardNumberText(number), issue.Message);
            publish();
            step();
            if (!m_state.Ended && skipped < MaxSkipped && rest(std::chrono::milliseconds(0)))
                continue;
            m_state.Message = QStringLiteral("卡 %1 未写：卡号 %2 起已连续 %3 个被占用")
                                  .arg(card, CardNumberText(number - skipped))
                                  .arg(skipped + 1);
            break;
        case TStationIssue::TResult::WriteFailed:
            m_state.Message = QStringLiteral("卡 %1 写卡失败：%2").arg(card, issue.Message);
            break;
        case TStationIssue::TResult::WriteUnknown:
            // The number stays the card's until it is read again: the next
            // card takes the one after.
            m_state.Message = QStringLiteral("卡 %1：%2").arg(card, issue.Message);
            step();
            break;
        case TStationIssue::TResult::JournalLost:
        case TStationIssue::TResult::ReaderLost:
            m_state.Message = issue.Message;
            m_state.Ended = true;
            m_state.EndReason = issue.Message;
            break;
        }
        break;
    }
    m_station->Beep(!m_state.Error);
    publish();
}

void TContinuousIssue::step()
{
    if (m_state.NextNumber == LastCardNumber) {
        m_state.Ended = true;
        m_state.EndReason = QStringLiteral("卡号已到 FF FF FF，没有下一个卡号");
    } else {
        ++m_state.NextNumber;
    }
}
