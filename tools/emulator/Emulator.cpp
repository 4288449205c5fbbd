/*
 * Plays a PN532 on a serial line, with the time passed in by the caller. Receive cuts the host's
 * bytes into frames for HandleFrame, which queues an ACK, lets Answer and DataExchange work out
 * the response and queues that behind it. Nothing is sent from here: each outgoing frame gets a
 * due time, the caller asks NextDue when to come back and collects the bytes with TakeDue. Control
 * changes the same state from the test's side, such as the card, the fault mode and the rates.
 * Commands are linked by m_targetListed: a data exchange is refused until a select has listed the
 * card.
 */
#include "tools/emulator/Emulator.h"

#include "tools/childproc/ProgramOptions.h"
#include "tools/emulator/CardTimes.h"

#include <algorithm>
#include <cinttypes>
#include <sstream>

namespace emu {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// The card's own times, shared with the benchmarks' floor.
constexpr microseconds kRfSelect = card_time::Select;
constexpr microseconds kRfAuth = card_time::Auth;
constexpr microseconds kRfRead = card_time::Read;
constexpr microseconds kRfWrite = card_time::Write;
constexpr microseconds kRfEmptySelect = card_time::EmptySelect;

std::string Hex(std::span<const uint8_t> bytes, const char *separator = " ")
{
    std::string out;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i > 0)
            out += separator;
        out += digits;
    }
    return out;
}

uint8_t StatusOf(cardsim::Result result)
{
    switch (result) {
    case cardsim::Result::Ok:
        return pn532::StatusOk;
    case cardsim::Result::NoAnswer:
        return pn532::StatusTimeout;
    // A failed authentication and a refused operation share one status, so the host cannot tell
    // them apart.
    case cardsim::Result::AuthFailed:
    case cardsim::Result::Refused:
        return pn532::StatusMifareAuth;
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new Result is left out above.
    return pn532::StatusTimeout;
}

} // namespace

// A byte takes ten bit times on the line, a start bit, eight data bits and a stop bit: at 115200
// baud that is 10'000'000'000 / 115200 = 86805 ns. The test also keeps a zero rate out of the
// division.
nanoseconds Pn532Emulator::ByteTime() const
{
    return m_paceBaud > 0 ? nanoseconds(10'000'000'000LL / m_paceBaud) : 0ns;
}

// The card's time counts only on a paced line; otherwise an answer need not wait for it.
nanoseconds Pn532Emulator::RfTime(microseconds realTime) const
{
    return m_paceBaud > 0 ? realTime : 0ns;
}

// The time printed is milliseconds since the emulator was constructed, read from the clock itself
// and not from the now that callers pass around. Each line is flushed, so the log can be followed
// while the program runs.
void Pn532Emulator::Log(const char *direction, std::span<const uint8_t> bytes, const char *note)
{
    if (!m_log)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    std::fprintf(m_log, "[%10.3f] %s %s%s%s\n", ms, direction, Hex(bytes).c_str(), *note ? "  " : "", note);
    std::fflush(m_log);
}

// Unparsed bytes stay in m_input between calls, so a frame may come in pieces, and the loop goes
// on until the parser needs more, so one call may also bring several frames.
void Pn532Emulator::Receive(std::span<const uint8_t> bytes, Clock::time_point now, int32_t lineBaud)
{
    m_rxBytes += bytes.size();
    // The ACK that completes a rate switch counts only at the old rate: a host
    // that moved its line before sending it sends garbage.
    if (lineBaud != m_chipBaud) {
        const std::string note = "at " + std::to_string(lineBaud) + " baud, the chip listens at "
            + std::to_string(m_chipBaud) + ": garbage";
        Log("host>", bytes, note.c_str());
        m_input.clear(); // a frame in progress is lost with it
        m_wireBytes = 0;
        return;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    m_wireBytes += bytes.size();
    for (;;) {
        const pn532::ParseResult parsed = pn532::ParseFrame(m_input);
        const std::vector<uint8_t> raw(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(parsed.Consumed));
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(parsed.Consumed));
        if (parsed.Status == pn532::ParseStatus::NeedMore)
            return;
        // Bytes the parser consumed on the way, noise included, are gone from m_input but still
        // counted in m_wireBytes, as they took line time too. With 3 bytes of noise, a 9-byte
        // frame and 2 bytes of the next, m_wireBytes is 14, m_input holds 2 and wire is 12; the 2
        // start the next count.
        const size_t wire = m_wireBytes - m_input.size();
        m_wireBytes = m_input.size();
        if (parsed.Status == pn532::ParseStatus::BadChecksum) {
            // A damaged command is not acknowledged: the host times out and sends it again.
            Log("host>", raw, "checksum error, ignored");
            continue;
        }
        Log("host>", raw);
        HandleFrame(parsed.Parsed, wire, now);
    }
}

// Due is when the last byte has left, and m_lineFree carries it to the next entry, so frames never
// overlap and due times never fall along the queue. At 115200 baud a 6-byte ACK is due 520830 ns
// after its start, and the response starts there at the earliest. Without pacing the length adds
// nothing.
void Pn532Emulator::Queue(std::vector<uint8_t> bytes, Clock::time_point earliest, bool closeLine)
{
    const Clock::time_point start = std::max(earliest, m_lineFree);
    const Clock::time_point due = start + ByteTime() * static_cast<long>(bytes.size());
    m_lineFree = due;
    m_queue.push_back({ due, std::move(bytes), closeLine });
}

// Damages or delays a copy of the answer, so m_lastResponse stays whole and can be sent again on a
// NACK. The ACK of a command goes straight to Queue and is not touched by these faults.
void Pn532Emulator::QueueResponse(const std::vector<uint8_t> &frame, Clock::time_point earliest)
{
    std::vector<uint8_t> bytes = frame;
    // A frame too short to hold a checksum has none to garble (and its
    // size - 2 would index far past its end).
    if (m_fault == Fault::Garble && bytes.size() >= 2) {
        // The last byte is the postamble, so the checksum is the one before it. XOR with a value
        // other than zero is sure to change it.
        bytes[bytes.size() - 2] ^= 0x5A; // the data checksum
        // A count of 2 damages two answers and then ends the fault. A count of 0 skips the
        // decrement, so the fault lasts until Control changes it.
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    } else if (m_fault == Fault::Cut) {
        // Half the frame, rounded down: of 9 bytes 4 are sent, and the host waits for the rest.
        bytes.resize(bytes.size() / 2);
    }
    if (m_fault == Fault::Slow)
        earliest += std::chrono::milliseconds(m_slowMs);
    Queue(std::move(bytes), earliest);
}

// The order of the checks matters: a silent chip ignores everything, a pending rate switch sees an
// ACK before it can count as an abort, and the Nack and Close faults step in before the command is
// run.
void Pn532Emulator::HandleFrame(const pn532::Frame &frame, size_t wireBytes, Clock::time_point now)
{
    // On a paced line the frame is complete only after its own bytes have passed, so answers are
    // timed from there. A frame of 8 bytes at 115200 baud arrives 694440 ns after now.
    const Clock::time_point arrived = now + ByteTime() * static_cast<long>(wireBytes);
    if (m_fault == Fault::Silent)
        return;
    if (m_pendingBaud != 0) {
        // The host's ACK of the SetSerialBaudRate answer completes the switch;
        // anything else leaves the chip at its rate.
        const int32_t newBaud = m_pendingBaud;
        // Cleared whatever the frame is, so the switch has one chance and a later ACK is an
        // ordinary abort again. A frame other than an ACK goes on to be handled below.
        m_pendingBaud = 0;
        if (frame.Kind == pn532::FrameKind::Ack) {
            if (m_fault == Fault::Stay) {
                Log("emu  ", {}, "switch acknowledged, the chip stays at its rate");
                return;
            }
            m_chipBaud = newBaud;
            if (m_paceBaud > 0)
                m_paceBaud = m_chipBaud; // the paced line runs at the chip's rate
            const std::string note = "now at " + std::to_string(m_chipBaud) + " baud";
            Log("emu  ", {}, note.c_str());
            return;
        }
    }
    switch (frame.Kind) {
    case pn532::FrameKind::Ack:
        // The host aborts the command in progress: its answer is not sent.
        m_waitingForCard.reset();
        m_queue.clear();
        // Without this the next answer would still wait for the line time of the frames just
        // dropped.
        m_lineFree = now;
        return;
    case pn532::FrameKind::Nack:
        // The command is not run again, so a repeated answer causes no second write or beep.
        // Before the first answer there is nothing to repeat.
        if (!m_lastResponse.empty())
            QueueResponse(m_lastResponse, arrived);
        return;
    case pn532::FrameKind::Error:
        return;
    case pn532::FrameKind::Information:
        break;
    }
    // The command is neither run nor acknowledged, and the mode stays on until Control changes it.
    if (m_fault == Fault::Nack) {
        const auto nack = pn532::NackFrame();
        Queue({ nack.begin(), nack.end() }, arrived);
        return;
    }
    if (m_fault == Fault::Close) {
        // This fault ends itself, so the host can work normally once it has reopened the line. The
        // empty entry below takes its turn in the queue, and frames queued earlier still go out
        // first.
        m_fault = Fault::None;
        Queue({}, arrived, true);
        return;
    }
    // Answer reads the first data byte unchecked, so an empty frame has to stop here.
    if (frame.Tfi != pn532::kHostToReader || frame.Data.empty()) {
        const auto error = pn532::ErrorFrame();
        Queue({ error.begin(), error.end() }, arrived);
        return;
    }
    const auto ack = pn532::AckFrame();
    // Queued before the command is run, so the host gets its ACK even when the answer is an error
    // frame or has to wait for a card.
    Queue({ ack.begin(), ack.end() }, arrived);
    // A new command replaces a select that still waits; a card laid later must not answer the old
    // one.
    m_waitingForCard.reset();
    nanoseconds rfTime { 0 };
    const std::optional<std::vector<uint8_t>> answer = Answer(frame.Data, rfTime);
    // No value means the command waits for a card, and Control queues the answer when one is laid.
    // An empty vector means the chip rejects the command with an error frame.
    if (!answer) {
        m_waitingForCard = arrived;
        return;
    }
    if (answer->empty()) {
        m_lastResponse.assign(pn532::ErrorFrame().begin(), pn532::ErrorFrame().end());
        Queue(m_lastResponse, arrived);
        return;
    }
    m_lastResponse = pn532::EncodeInformation(pn532::kReaderToHost, *answer);
    QueueResponse(m_lastResponse, arrived + rfTime);
    // Only noted here: m_chipBaud stays unchanged until the host's next frame, so TakeDue still
    // sends this answer at the old rate.
    if (frame.Data[0] == pn532::SetSerialBaudRate)
        m_pendingBaud = pn532::SerialBaudOfCode(frame.Data.size() > 1 ? frame.Data[1] : 0xFF);
}

// Needs a card in m_card, which both callers check. It also selects that card and sets
// m_targetListed, without which DataExchange and InSelect refuse to work. Seven header bytes and a
// 4-byte UID make 11 bytes of data.
std::vector<uint8_t> Pn532Emulator::SelectAnswer()
{
    m_card->Select();
    m_targetListed = true;
    const cardsim::Uid uid = m_card->GetUid();
    // NbTg 1, Tg 1, SENS_RES 00 04, SEL_RES 08 (MIFARE Classic 1K) or 20
    // (ISO 14443-4), 4-byte NFCID1.
    const uint8_t selRes = m_otherCard ? 0x20 : 0x08;
    std::vector<uint8_t> out { pn532::InListPassiveTarget + 1, 0x01, 0x01, 0x00, 0x04, selRes, 0x04 };
    // Room for all of it at once: GCC 12 takes the growing insert's move of
    // the header for a write past their end (a false -Warray-bounds,
    // GCC bug 107852); an insert that does not grow the vector has no move.
    out.reserve(out.size() + uid.size());
    out.insert(out.end(), uid.begin(), uid.end());
    return out;
}

// Runs one command, which must not be empty, and returns data that starts with the command code
// plus one. rfTime keeps the caller's zero unless the card's radio takes part; HandleFrame adds it
// to the time the answer may start.
std::optional<std::vector<uint8_t>> Pn532Emulator::Answer(const std::vector<uint8_t> &command, nanoseconds &rfTime)
{
    const uint8_t code = command[0];
    const auto reply = static_cast<uint8_t>(code + 1);
    // A parameter the host left out reads as 0 instead of past the end.
    auto arg = [&](size_t i) -> uint8_t { return i < command.size() ? command[i] : 0; };
    switch (code) {
    case pn532::Diagnose: {
        // Test 0 (communication line) echoes its data; others report success.
        if (arg(1) == 0x00) {
            std::vector<uint8_t> out { reply };
            out.insert(out.end(), command.begin() + 1, command.end());
            return out;
        }
        return std::vector<uint8_t> { reply, 0x00 };
    }
    case pn532::GetFirmwareVersion:
        return std::vector<uint8_t> { reply, 0x32, 0x01, 0x06, 0x07 }; // PN532, firmware 1.6, ISO A/B and 18092
    case pn532::ReadRegister: {
        std::vector<uint8_t> out { reply };
        // Addresses come high byte first: 63 05 reads register 0x6305. One that was not written
        // before reads as 0, and a single byte left at the end is ignored.
        for (size_t i = 1; i + 1 < command.size(); i += 2)
            out.push_back(m_registers[static_cast<uint16_t>(command[i] << 8 | command[i + 1])]);
        return out;
    }
    case pn532::WriteRegister:
        // Groups of three, address high, address low and value; an incomplete last group is
        // ignored.
        for (size_t i = 1; i + 2 < command.size(); i += 3)
            m_registers[static_cast<uint16_t>(command[i] << 8 | command[i + 1])] = command[i + 2];
        return std::vector<uint8_t> { reply };
    case pn532::ReadGPIO:
        return std::vector<uint8_t> { reply, 0xFF, static_cast<uint8_t>(m_buzzerLine ? 0x02 : 0x00), 0x00 };
    case pn532::WriteGPIO:
        // The buzzer hangs on P71: each rising edge is one beep.
        if (arg(2) & 0x80) {
            // Without bit 7 the byte does not apply and the line keeps its level. From a low line,
            // 0x82, 0x82, 0x80, 0x82 counts two beeps, as the repeated high is no edge.
            const bool high = (arg(2) & 0x02) != 0;
            if (high && !m_buzzerLine)
                ++m_beeps;
            m_buzzerLine = high;
        }
        return std::vector<uint8_t> { reply };
    case pn532::SetSerialBaudRate:
        if (pn532::SerialBaudOfCode(arg(1)) == 0)
            return std::vector<uint8_t> {}; // no such rate: error frame
        return std::vector<uint8_t> { reply };
    case pn532::SetParameters:
    case pn532::SAMConfiguration:
        return std::vector<uint8_t> { reply };
    case pn532::PowerDown:
        return std::vector<uint8_t> { reply, 0x00 };
    case pn532::RFConfiguration:
        // The value stays for later selects. The data 32 05 FF 01 02 sets 2 retries; 0xFF makes a
        // select wait without end.
        if (arg(1) == 0x05 && command.size() >= 5)
            m_passiveRetries = command[4];
        if (arg(1) == 0x01 && !(arg(2) & 0x01))
            m_targetListed = false; // field off: the selected card is lost until the next select
        return std::vector<uint8_t> { reply };
    case pn532::InListPassiveTarget:
        // Cleared first, so a select that finds no card leaves no earlier target in use.
        m_targetListed = false;
        if (arg(2) != 0x00) // only 106 kbps type A cards here
            return std::vector<uint8_t> { reply, 0x00 };
        if (m_card) {
            rfTime = RfTime(kRfSelect);
            return SelectAnswer();
        }
        if (m_passiveRetries == 0xFF)
            return std::nullopt; // waits until a card is laid on the reader or the host aborts
        // The retries come on top of the first attempt: 2 retries make 3 attempts, 3 x 1000 us = 3
        // ms on a paced line.
        rfTime = RfTime(kRfEmptySelect * (m_passiveRetries + 1));
        return std::vector<uint8_t> { reply, 0x00 };
    case pn532::InDataExchange:
        return DataExchange(command, rfTime);
    case pn532::InCommunicateThru:
        return std::vector<uint8_t> { reply, pn532::StatusTimeout }; // raw frames get no answer
    case pn532::InDeselect:
    case pn532::InRelease:
        // Only a listed card is halted, but the host is told Ok either way.
        if (m_card && m_targetListed)
            m_card->Halt();
        m_targetListed = false;
        return std::vector<uint8_t> { reply, pn532::StatusOk };
    case pn532::InSelect:
        // Wakes only a target that InListPassiveTarget listed before; a card laid since then has
        // to be listed first.
        if (!m_card || !m_targetListed)
            return std::vector<uint8_t> { reply, pn532::StatusWrongContext };
        m_card->Select();
        return std::vector<uint8_t> { reply, pn532::StatusOk };
    case pn532::InJumpForDEP:
        return std::vector<uint8_t> { reply, pn532::StatusTimeout };
    case pn532::InAutoPoll:
        return std::vector<uint8_t> { reply, 0x00 };
    default:
        return std::vector<uint8_t> {}; // unknown command: error frame
    }
}

// The command holds its code, the target number (only 1 exists), the card's own command, the block
// and then the payload. Each timed operation sets rfTime before its checks, so a failure takes as
// long as a success.
std::vector<uint8_t> Pn532Emulator::DataExchange(const std::vector<uint8_t> &command, nanoseconds &rfTime)
{
    const uint8_t reply = pn532::InDataExchange + 1;
    if (command.size() < 3 || command[1] != 0x01 || !m_targetListed)
        return { reply, pn532::StatusWrongContext };
    if (!m_card || m_otherCard)
        return { reply, pn532::StatusTimeout }; // no card, or one that speaks no MIFARE Classic
    const uint8_t op = command[2];
    const int block = command.size() > 3 ? command[3] : -1;
    switch (op) {
    case pn532::MifareAuthA:
    case pn532::MifareAuthB: {
        rfTime = RfTime(kRfAuth);
        // Four bytes up to the block number, six of key and four of UID make 14, and they are
        // copied in that order.
        if (command.size() < 14)
            return { reply, pn532::StatusMifareAuth };
        cardsim::Key key;
        cardsim::Uid uid;
        std::copy(command.begin() + 4, command.begin() + 10, key.begin());
        std::copy(command.begin() + 10, command.begin() + 14, uid.begin());
        const auto type = op == pn532::MifareAuthA ? cardsim::KeyType::A : cardsim::KeyType::B;
        return { reply, StatusOf(m_card->Authenticate(type, block, key, uid)) };
    }
    case pn532::MifareRead: {
        rfTime = RfTime(kRfRead);
        // This fault hits reads alone; authentication and writes go on as before.
        if (m_fault == Fault::Unreadable)
            return { reply, pn532::StatusTimeout };
        cardsim::Block data {};
        const cardsim::Result result = m_card->Read(block, data);
        std::vector<uint8_t> out { reply, StatusOf(result) };
        // A failed read returns the status alone, or the host could take the zeroed buffer for the
        // block's contents.
        if (result == cardsim::Result::Ok)
            out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    case pn532::MifareWrite: {
        rfTime = RfTime(kRfWrite);
        // Four bytes up to the block number and a full block of 16 make 20; a shorter payload
        // would leave part of data unset.
        if (command.size() != 20)
            return { reply, pn532::StatusMifareAuth };
        cardsim::Block data;
        std::copy(command.begin() + 4, command.end(), data.begin());
        // The count is compared first and lowered afterwards, and only in this mode: "lift 2" lets
        // two writes through at 2 and 1, and the third, at 0, loses the card.
        if (m_fault == Fault::Lift && m_faultCount-- == 0) {
            // The card leaves the field during this write, before or after
            // its EEPROM took the block; the reader hears nothing back.
            m_fault = Fault::None;
            // Has to come before the card is reset, as SaveCard writes nothing without one. The
            // dump then holds the new block although the host sees a timeout, the same as for a
            // write that was lost.
            if (m_liftAfterWrite && m_card->Write(block, data) == cardsim::Result::Ok)
                SaveCard();
            Log("emu  ", {}, "card lifted during a write");
            m_card.reset();
            m_targetListed = false;
            return { reply, pn532::StatusTimeout };
        }
        const cardsim::Result result = m_card->Write(block, data);
        // The dump follows accepted writes only; a refused one leaves the file alone.
        if (result == cardsim::Result::Ok)
            SaveCard();
        return { reply, StatusOf(result) };
    }
    case pn532::MifareHalt:
        m_card->Halt();
        return { reply, pn532::StatusOk };
    default:
        return { reply, pn532::StatusMifareAuth }; // the card NAKs what it does not offer
    }
}

// The front entry is the earliest, because Queue gives no entry a due time before that of the one
// ahead of it.
std::optional<Clock::time_point> Pn532Emulator::NextDue() const
{
    if (m_queue.empty())
        return std::nullopt;
    return m_queue.front().Due;
}

// The two rates are compared when the bytes leave, not when they were queued, so a host that
// changes its speed too early gets garbage even for an answer already waiting.
std::vector<Outgoing> Pn532Emulator::TakeDue(Clock::time_point now, int32_t lineBaud)
{
    std::vector<Outgoing> due;
    while (!m_queue.empty() && m_queue.front().Due <= now) {
        Outgoing out = std::move(m_queue.front());
        m_queue.pop_front();
        m_txBytes += out.Bytes.size();
        if (out.CloseLine) {
            Log("emu  ", {}, "line closed");
            due.push_back(std::move(out));
            // Nothing can follow on a dropped line, so later answers are discarded and the closing
            // entry is the last one returned.
            m_queue.clear();
            break;
        }
        if (lineBaud != m_chipBaud) {
            // Read at the wrong rate, no byte keeps its value; 0xFF never
            // forms a start code, as line noise seldom does.
            const std::string note
                = "sent at " + std::to_string(m_chipBaud) + " baud, read at " + std::to_string(lineBaud) + ": garbage";
            Log("emu <", out.Bytes, note.c_str());
            // The host still gets as many bytes as were sent; the log line above keeps their real
            // values.
            std::fill(out.Bytes.begin(), out.Bytes.end(), uint8_t { 0xFF });
            due.push_back(std::move(out));
            continue;
        }
        Log("emu <", out.Bytes);
        due.push_back(std::move(out));
    }
    return due;
}

// Forgets what belonged to the old connection: half a frame, queued answers, a waiting select, the
// listed target and a rate switch not yet acknowledged. The card, the chip's rate, the registers
// and the fault mode stay as they are.
void Pn532Emulator::LineReopened()
{
    m_input.clear();
    m_wireBytes = 0;
    m_queue.clear();
    m_lineFree = {};
    m_waitingForCard.reset();
    m_targetListed = false;
    m_pendingBaud = 0;
}

// A card without a path lives in memory only. A failed save goes to the log and nowhere else, so
// the host still gets the status of its write.
void Pn532Emulator::SaveCard()
{
    std::string error;
    if (m_card && !m_cardPath.empty() && !m_card->Save(m_cardPath, error))
        Log("emu  ", {}, error.c_str());
}

// The new card is loaded before anything changes, so on failure the old card and its path stay in
// place.
bool Pn532Emulator::PlaceCard(const std::string &path, std::string &error)
{
    auto card = childproc::CardOfDump(path, error);
    if (!card)
        return false;
    m_card = std::move(card);
    m_cardPath = path;
    m_targetListed = false;
    return true;
}

// The first word picks the command and the rest is read as that command needs it. now only times
// the answer to a select that a newly laid card completes.
std::string Pn532Emulator::Control(const std::string &line, Clock::time_point now)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    auto uidText = [&] { return m_card ? Hex(m_card->GetUid(), "") : std::string("none"); };
    // A card laid on the reader answers a select that waits for one.
    auto cardArrived = [&] {
        // Call this last, after the new card is set and m_targetListed cleared: SelectAnswer lists
        // the card, and clearing the flag afterwards would make the host's next exchange fail. The
        // select time counts from the card's arrival, not from the command.
        if (m_waitingForCard && m_card) {
            m_waitingForCard.reset();
            m_lastResponse = pn532::EncodeInformation(pn532::kReaderToHost, SelectAnswer());
            QueueResponse(m_lastResponse, now + RfTime(kRfSelect));
        }
    };
    if (verb == "remove" || verb == "place" || verb == "blank" || verb == "other")
        m_otherCard = false;
    if (verb == "other") {
        // A contactless card of another kind: it answers the select, and nothing else.
        m_card = cardsim::MifareClassic1K::BlankWithFreshUid();
        // With the old path left in place, a later save would write this blank card over the
        // previous card's dump.
        m_cardPath.clear();
        m_otherCard = true;
        m_targetListed = false;
        cardArrived();
        return "ok " + uidText();
    }
    if (verb == "remove") {
        m_card.reset();
        m_cardPath.clear();
        m_targetListed = false;
        return "ok";
    }
    if (verb == "place") {
        std::string path, error;
        // Takes the rest of the line, so a path may contain spaces; std::ws drops the space before
        // it.
        std::getline(words >> std::ws, path);
        if (path.empty())
            return "error place needs a dump file";
        if (!PlaceCard(path, error))
            return "error " + error;
        cardArrived();
        return "ok " + uidText();
    }
    if (verb == "blank") {
        std::string path, error;
        std::getline(words >> std::ws, path);
        m_card = cardsim::MifareClassic1K::BlankWithFreshUid();
        m_cardPath = path;
        m_targetListed = false;
        if (!path.empty() && !m_card->Save(path, error))
            return "error " + error;
        cardArrived();
        return "ok " + uidText();
    }
    if (verb == "save") {
        std::string path, error;
        std::getline(words >> std::ws, path);
        if (!m_card)
            return "error no card on the reader";
        // A path given here also becomes the card's dump from now on, and later writes are saved
        // there.
        if (!path.empty())
            m_cardPath = path;
        if (m_cardPath.empty())
            return "error save needs a dump file";
        return m_card->Save(m_cardPath, error) ? "ok" : "error " + error;
    }
    if (verb == "fault") {
        std::string mode, extra;
        words >> mode;
        int count = 0;
        const bool hasCount = static_cast<bool>(words >> count);
        // The failed read of a number blocks the stream; without this, extra would stay empty and
        // a wrong word would go unnoticed.
        if (!hasCount)
            words.clear();
        words >> extra;
        static const std::map<std::string, Fault> modes
            = { { "none", Fault::None }, { "silent", Fault::Silent }, { "garble", Fault::Garble },
                  { "nack", Fault::Nack }, { "cut", Fault::Cut }, { "close", Fault::Close }, { "slow", Fault::Slow },
                  { "lift", Fault::Lift }, { "unreadable", Fault::Unreadable }, { "stay", Fault::Stay } };
        const auto it = modes.find(mode);
        // Slow and lift need their number, no count may be negative, and a last word is allowed
        // for lift alone: "lift 2 after" passes, "lift" and "garble 1 after" do not.
        if (it == modes.end() || count < 0 || ((it->second == Fault::Slow || it->second == Fault::Lift) && !hasCount)
            || (!extra.empty() && (it->second != Fault::Lift || (extra != "before" && extra != "after"))))
            return "error usage: fault none|silent|garble [n]|nack|cut|close|slow <ms>|lift <n> "
                   "[before|after]|unreadable|stay";
        m_fault = it->second;
        // The number is a delay for slow and a count otherwise: "slow 300" sets m_slowMs to 300
        // and the count to 0, "lift 2" sets the count to 2 and no delay.
        m_faultCount = it->second == Fault::Slow ? 0 : count;
        m_slowMs = it->second == Fault::Slow ? count : 0;
        m_liftAfterWrite = extra == "after";
        return "ok";
    }
    if (verb == "pace") {
        int32_t baud = -1;
        if (!(words >> baud) || baud < 0)
            return "error usage: pace <baud>|0";
        // May differ from the chip's rate, but only until the next rate change, which sets a
        // running pace to the new rate.
        m_paceBaud = baud;
        return "ok";
    }
    if (verb == "baud") {
        int32_t baud = 0;
        if (!(words >> baud) || pn532::SerialBaudCode(baud) < 0)
            return "error usage: baud <rate>";
        m_chipBaud = baud;
        // A switch still waiting for its ACK is dropped, or that ACK would undo the rate set here.
        m_pendingBaud = 0;
        if (m_paceBaud > 0)
            m_paceBaud = baud;
        return "ok";
    }
    if (verb == "baud?")
        return "baud " + std::to_string(m_chipBaud);
    if (verb == "beeps?")
        return "beeps " + std::to_string(m_beeps);
    if (verb == "uid?")
        return "uid " + uidText();
    if (verb == "bytes?")
        return "bytes rx " + std::to_string(m_rxBytes) + " tx " + std::to_string(m_txBytes);
    if (verb == "ping")
        return "ok";
    if (verb == "quit") {
        // Only sets the flag that QuitRequested returns, so this reply can still be sent.
        m_quit = true;
        return "ok";
    }
    return "error unknown command " + verb;
}

} // namespace emu
