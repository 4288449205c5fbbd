// The reader side of a PN532 on an HSU line: takes the bytes the host
// sends, answers its commands with ACK and response frames on a timeline
// (paced at the line's byte time when asked, with the card's RF times), and
// holds one virtual MIFARE Classic 1K card that can be taken away and laid
// back. Fault modes make it misbehave the ways a real line does. The
// program around it (pty, control commands) is in main.cpp.
#pragma once

#include "devices/cardsim/MifareClassic.h"
#include "devices/iccrf/Pn532Frame.h"
#include "tools/childproc/HeldCard.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emu {

using Clock = std::chrono::steady_clock;

struct Outgoing
{
    Clock::time_point Due;
    std::vector<uint8_t> Bytes;
    bool CloseLine = false; // the line drops instead of sending Bytes
};

class Pn532Emulator
{
public:
    explicit Pn532Emulator(std::FILE *log)
        : m_log(log)
    {
    }

    // Bytes that arrived from the host at now, sent at lineBaud (the speed
    // the host's end of the line is set to). Bytes sent at a rate other than
    // the one the chip listens at are garbage to it.
    void Receive(std::span<const uint8_t> bytes, Clock::time_point now, int32_t lineBaud);
    // When the next queued answer is due.
    std::optional<Clock::time_point> NextDue() const;
    // Removes and returns the answers due at now, in order. The host reads
    // them at lineBaud; at another rate than the chip sends they arrive as
    // garbage.
    std::vector<Outgoing> TakeDue(Clock::time_point now, int32_t lineBaud);
    // The rate the chip listens and sends at.
    int32_t ChipBaud() const { return m_chipBaud; }
    // A new line after the old one was closed: nothing half-read carries over.
    void LineReopened();

    // One control command (see main.cpp for the list); returns the reply line.
    std::string Control(const std::string &line, Clock::time_point now);
    bool QuitRequested() const { return m_quit; }

    // The card the command line names (--card, --no-card, else a blank one).
    bool PlaceFirstCard(const childproc::ProgramOptions &options, std::string &error)
    {
        return m_held.PlaceFirst(options, error);
    }
    // 0 turns pacing off.
    void SetPacing(int32_t baud) { m_paceBaud = baud; }

private:
    enum class Fault { None, Silent, Garble, Nack, Cut, Close, Slow, Lift, Unreadable, Stay };

    void HandleFrame(const pn532::Frame &frame, size_t wireBytes, Clock::time_point now);
    // The response data to a command, or nothing when it waits for a card.
    std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t> &command, std::chrono::nanoseconds &rfTime);
    std::vector<uint8_t> DataExchange(const std::vector<uint8_t> &command, std::chrono::nanoseconds &rfTime);
    std::vector<uint8_t> SelectAnswer();
    // Queues bytes to leave no earlier than earliest, behind what is queued.
    void Queue(std::vector<uint8_t> bytes, Clock::time_point earliest, bool closeLine = false);
    void QueueResponse(const std::vector<uint8_t> &frame, Clock::time_point earliest);
    std::chrono::nanoseconds ByteTime() const;
    std::chrono::nanoseconds RfTime(std::chrono::microseconds realTime) const;
    void Log(const char *direction, std::span<const uint8_t> bytes, const char *note = "");

    std::FILE *m_log;
    Clock::time_point m_start = Clock::now();
    std::vector<uint8_t> m_input;
    size_t m_wireBytes = 0; // bytes of the frame being received, noise before it included
    std::deque<Outgoing> m_queue;
    Clock::time_point m_lineFree {};

    // A card laid or taken away is no longer the listed target.
    childproc::HeldCard m_held { [this] { m_targetListed = false; },
        [this](const std::string &why) { Log("emu  ", {}, why.c_str()); } };
    bool m_otherCard = false; // the card is an ISO 14443-4 one, not MIFARE Classic
    bool m_targetListed = false;
    std::optional<Clock::time_point> m_waitingForCard; // an endless select, since then
    uint8_t m_passiveRetries = 0xFF;
    std::map<uint16_t, uint8_t> m_registers;
    bool m_buzzerLine = false;
    int m_beeps = 0;

    std::vector<uint8_t> m_lastResponse; // sent again on a NACK
    uint64_t m_rxBytes = 0, m_txBytes = 0;
    int32_t m_paceBaud = 0;
    Fault m_fault = Fault::None;
    int m_faultCount = 0; // garble: answers left to damage (0 = all); lift: writes left to let through
    int m_slowMs = 0;
    bool m_liftAfterWrite = false;
    bool m_quit = false;
    // The chip's serial rate: 115200 after power-up; SetSerialBaudRate
    // answers at the old rate and switches once the host acknowledged that
    // answer at the old rate.
    int32_t m_chipBaud = pn532::kPowerUpBaud;
    int32_t m_pendingBaud = 0; // the rate to switch to on the host's ACK
};

} // namespace emu
