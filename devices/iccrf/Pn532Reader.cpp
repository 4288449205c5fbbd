#include "devices/iccrf/Pn532Reader.h"

#include "devices/iccrf/iccrf_ext.h"

#include <algorithm>
#include <thread>

namespace iccrf {
namespace {

using std::chrono::milliseconds;

// A PN532 acknowledges a command within a millisecond or two of its last
// byte. The probe that wakes a reader on a port waits 50 ms, so that a
// silent port costs little; a reader that has answered gets a wider margin
// on every later command, for a host under load.
constexpr milliseconds kProbeAckMargin { 50 };
constexpr milliseconds kAckMargin { 250 };
// Bounds for an answer once the command is acknowledged: firmware commands
// answer at once; a select with a limited retry count and a MIFARE exchange
// (the card's own timeout included) end well inside these.
constexpr milliseconds kLocalAnswer { 100 };
constexpr milliseconds kCardAnswer { 250 };
// Longest answer frame we expect, in bytes, for the time it takes on the line.
constexpr long kLongestAnswer = 40;
// A damaged answer is asked again this many times (NACK) before giving up.
constexpr int kNackRetries = 2;
constexpr uint8_t kTarget = 0x01;
// The chip's manual asks the host to wait a little after the ACK that
// completes SetSerialBaudRate before it sends at the new rate. The host's
// line keeps the old rate through that pause, until the ACK has surely left
// and been taken at that rate.
constexpr milliseconds kBaudSwitchPause { 5 };

int32_t CardStatus(uint8_t status, int32_t refusal)
{
    switch (status & 0x3F) {
    case pn532::StatusOk:
        return ICCRF_OK;
    case pn532::StatusMifareAuth:
        return refusal;
    default:
        return ICCRF_ECARD;
    }
}

} // namespace

Pn532Reader::Received Pn532Reader::ReadFrame(pn532::Frame &frame, Clock::time_point deadline)
{
    for (;;) {
        const pn532::ParseResult parsed = pn532::ParseFrame(m_pending);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(parsed.Consumed));
        if (parsed.Status == pn532::ParseStatus::Complete) {
            frame = parsed.Parsed;
            return Received::Frame;
        }
        if (parsed.Status == pn532::ParseStatus::BadChecksum)
            return Received::Damaged;
        uint8_t buffer[64];
        const int32_t n = m_port.Read(buffer, deadline);
        if (n < 0)
            return Received::LineError;
        if (n == 0)
            return m_pending.size() >= 2 ? Received::Partial : Received::Nothing;
        m_pending.insert(m_pending.end(), buffer, buffer + n);
    }
}

int32_t Pn532Reader::Transceive(uint8_t command, std::span<const uint8_t> params, std::vector<uint8_t> &response,
    milliseconds answerTime, bool wake)
{
    std::vector<uint8_t> data { command };
    data.insert(data.end(), params.begin(), params.end());
    std::vector<uint8_t> out;
    if (wake)
        out.assign(pn532::WakeUpPreamble().begin(), pn532::WakeUpPreamble().end());
    const std::vector<uint8_t> frame = pn532::EncodeInformation(pn532::kHostToReader, data);
    out.insert(out.end(), frame.begin(), frame.end());

    const auto byteTime = m_port.ByteTime();
    m_port.DiscardInput();
    m_pending.clear();
    pn532::Frame got;

    // The command, resent once when the reader asks for it again (NACK).
    const milliseconds ackMargin = wake ? kProbeAckMargin : kAckMargin;
    bool acknowledged = false;
    for (int attempt = 0; attempt < 2 && !acknowledged; ++attempt) {
        const auto sent = Clock::now();
        const auto wire = byteTime * static_cast<long>(out.size() + pn532::AckFrame().size());
        if (const int32_t rc = m_port.Write(out, sent + wire + ackMargin); rc != ICCRF_OK)
            return rc;
        switch (ReadFrame(got, Clock::now() + wire + ackMargin)) {
        case Received::LineError:
            return ICCRF_EIO;
        case Received::Nothing:
            return ICCRF_ETIMEOUT;
        case Received::Partial:
        case Received::Damaged:
            return ICCRF_EPROTOCOL;
        case Received::Frame:
            break;
        }
        if (got.Kind == pn532::FrameKind::Ack)
            acknowledged = true;
        else if (got.Kind != pn532::FrameKind::Nack)
            return ICCRF_EPROTOCOL;
    }
    if (!acknowledged)
        return ICCRF_EPROTOCOL;

    for (int nacks = 0;;) {
        const Received what = ReadFrame(got, Clock::now() + answerTime + byteTime * kLongestAnswer);
        switch (what) {
        case Received::LineError:
            return ICCRF_EIO;
        case Received::Nothing:
        case Received::Partial:
            // An ACK from the host aborts the command the reader still works on.
            m_port.Write(pn532::AckFrame(), Clock::now() + kAckMargin);
            return what == Received::Partial ? ICCRF_EPROTOCOL : ICCRF_ETIMEOUT;
        case Received::Damaged:
            if (nacks++ == kNackRetries)
                return ICCRF_EPROTOCOL;
            if (const int32_t rc = m_port.Write(pn532::NackFrame(), Clock::now() + kAckMargin); rc != ICCRF_OK)
                return rc;
            continue;
        case Received::Frame:
            break;
        }
        if (got.Kind != pn532::FrameKind::Information || got.Tfi != pn532::kReaderToHost || got.Data.empty()
            || got.Data[0] != static_cast<uint8_t>(command + 1))
            return ICCRF_EPROTOCOL;
        response.assign(got.Data.begin() + 1, got.Data.end());
        return ICCRF_OK;
    }
}

int32_t Pn532Reader::Wake()
{
    std::vector<uint8_t> response;
    // Normal mode, virtual-card timeout 1 s, P70_IRQ driven.
    const uint8_t sam[] = { 0x01, 0x14, 0x01 };
    if (const int32_t rc = Transceive(pn532::SAMConfiguration, sam, response, kLocalAnswer, true); rc != ICCRF_OK)
        return rc;
    // MaxRtyATR, MaxRtyPSL, MxRtyPassiveActivation: a select tries three
    // times and then reports no card, instead of waiting for one forever.
    const uint8_t retries[] = { 0x05, 0xFF, 0x01, 0x02 };
    return Transceive(pn532::RFConfiguration, retries, response, kLocalAnswer);
}

int32_t Pn532Reader::GetFirmware(FirmwareVersion &out)
{
    std::vector<uint8_t> response;
    const int32_t rc = Transceive(pn532::GetFirmwareVersion, {}, response, kLocalAnswer);
    if (rc != ICCRF_OK)
        return rc;
    if (response.size() != 4)
        return ICCRF_EPROTOCOL;
    out = { response[0], response[1], response[2], response[3] };
    return ICCRF_OK;
}

int32_t Pn532Reader::SetSerialBaudRate(int32_t baud)
{
    const int code = pn532::SerialBaudCode(baud);
    if (code < 0)
        return ICCRF_EBAUD;
    std::vector<uint8_t> response;
    const uint8_t params[] = { static_cast<uint8_t>(code) };
    if (const int32_t rc = Transceive(pn532::SetSerialBaudRate, params, response, kLocalAnswer); rc != ICCRF_OK)
        return rc;
    const auto ackTime = m_port.ByteTime() * static_cast<long>(pn532::AckFrame().size());
    if (const int32_t rc = m_port.Write(pn532::AckFrame(), Clock::now() + ackTime + kAckMargin); rc != ICCRF_OK)
        return rc;
    // The chip takes a moment after the ACK before it listens at the new rate.
    std::this_thread::sleep_for(ackTime + kBaudSwitchPause);
    if (const int32_t rc = m_port.SetBaud(baud); rc != ICCRF_OK)
        return rc;
    m_port.DiscardInput();
    return ICCRF_OK;
}

int32_t Pn532Reader::SelectCard(std::array<uint8_t, 4> &uid)
{
    m_selected = false;
    std::vector<uint8_t> response;
    const uint8_t oneTypeA[] = { 0x01, 0x00 }; // MaxTg 1, 106 kbps type A
    const int32_t rc = Transceive(pn532::InListPassiveTarget, oneTypeA, response, kCardAnswer);
    if (rc != ICCRF_OK)
        return rc;
    if (response.empty())
        return ICCRF_EPROTOCOL;
    if (response[0] == 0)
        return ICCRF_ENOCARD;
    // NbTg, Tg, SENS_RES (2), SEL_RES, NFCIDLength, NFCID1...
    if (response.size() < 6 || response[5] < 4 || response.size() < size_t { 6 } + response[5])
        return ICCRF_EPROTOCOL;
    // A double or triple size UID authenticates with its last four bytes.
    const auto idEnd = response.begin() + 6 + response[5];
    std::copy(idEnd - 4, idEnd, m_uid.begin());
    uid = m_uid;
    m_selected = true;
    return ICCRF_OK;
}

int32_t Pn532Reader::DataExchange(std::span<const uint8_t> data, std::vector<uint8_t> &response)
{
    if (!m_selected)
        return ICCRF_ENOCARD;
    std::vector<uint8_t> params { kTarget };
    params.insert(params.end(), data.begin(), data.end());
    const int32_t rc = Transceive(pn532::InDataExchange, params, response, kCardAnswer);
    if (rc == ICCRF_OK && response.empty())
        return ICCRF_EPROTOCOL;
    return rc;
}

int32_t Pn532Reader::Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key)
{
    std::vector<uint8_t> data { keyB ? pn532::MifareAuthB : pn532::MifareAuthA, block };
    data.insert(data.end(), key.begin(), key.end());
    data.insert(data.end(), m_uid.begin(), m_uid.end());
    std::vector<uint8_t> response;
    const int32_t rc = DataExchange(data, response);
    return rc != ICCRF_OK ? rc : CardStatus(response[0], ICCRF_EAUTH);
}

int32_t Pn532Reader::ReadBlock(uint8_t block, std::span<uint8_t, 16> out)
{
    const uint8_t data[] = { pn532::MifareRead, block };
    std::vector<uint8_t> response;
    int32_t rc = DataExchange(data, response);
    if (rc == ICCRF_OK)
        rc = CardStatus(response[0], ICCRF_ECARD);
    if (rc == ICCRF_OK && response.size() != 17)
        rc = ICCRF_EPROTOCOL;
    if (rc == ICCRF_OK)
        std::copy(response.begin() + 1, response.end(), out.begin());
    return rc;
}

int32_t Pn532Reader::WriteBlock(uint8_t block, std::span<const uint8_t, 16> in)
{
    std::vector<uint8_t> data { pn532::MifareWrite, block };
    data.insert(data.end(), in.begin(), in.end());
    std::vector<uint8_t> response;
    const int32_t rc = DataExchange(data, response);
    return rc != ICCRF_OK ? rc : CardStatus(response[0], ICCRF_ECARD);
}

int32_t Pn532Reader::Release()
{
    if (!m_selected)
        return ICCRF_ENOCARD;
    m_selected = false;
    const uint8_t all[] = { 0x00 };
    std::vector<uint8_t> response;
    const int32_t rc = Transceive(pn532::InRelease, all, response, kLocalAnswer);
    if (rc != ICCRF_OK)
        return rc;
    return response.empty() ? ICCRF_EPROTOCOL : CardStatus(response[0], ICCRF_ECARD);
}

int32_t Pn532Reader::SetBuzzerLine(bool high)
{
    // P3 untouched (validation bit clear); P7 validated, P71 set as asked.
    const uint8_t pins[] = { 0x00, static_cast<uint8_t>(0x80 | (high ? 0x02 : 0x00)) };
    std::vector<uint8_t> response;
    return Transceive(pn532::WriteGPIO, pins, response, kLocalAnswer);
}

} // namespace iccrf
