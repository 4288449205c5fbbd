// A PN532 on a serial line: one command at a time with its ACK, the NACK
// retransmission of a damaged answer, bounded waits, and the card commands
// the library offers on top (select one type A card, MIFARE Classic
// authentication, block read and write, release).
#pragma once

#include "devices/iccrf/Pn532Frame.h"
#include "devices/iccrf/SerialPort.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace iccrf {

struct FirmwareVersion
{
    uint8_t Ic = 0, Version = 0, Revision = 0, Support = 0;
};

class Pn532Reader
{
public:
    explicit Pn532Reader(SerialPort &port)
        : m_port(port)
    {
    }

    // Wakes the reader out of power-down and puts it into normal mode
    // (SAMConfiguration), then limits the select retries so that a select
    // with no card ends. Used by rf_init as the probe that a reader answers.
    int32_t Wake();
    int32_t GetFirmware(FirmwareVersion &out);
    // Moves the chip and the host's line to baud (SetSerialBaudRate): the
    // chip answers at the old rate and switches once the host has
    // acknowledged that answer; then the host's line follows.
    int32_t SetSerialBaudRate(int32_t baud);
    // Selects one card at 106 kbps type A; ICCRF_ENOCARD when none answers.
    int32_t SelectCard(std::array<uint8_t, 4> &uid);
    int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key);
    int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data);
    int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data);
    // Releases the selected card; the card goes to sleep.
    int32_t Release();
    // Sets the GPIO line P71 high or low.
    int32_t SetBuzzerLine(bool high);

    // Sends one command (code and parameters) and returns its response data
    // (after the response code) in response.
    int32_t Transceive(uint8_t command, std::span<const uint8_t> params, std::vector<uint8_t> &response,
        std::chrono::milliseconds answerTime, bool wake = false);

private:
    enum class Received { Frame, Damaged, Nothing, Partial, LineError };
    // Reads until one frame is complete or deadline passes.
    Received ReadFrame(pn532::Frame &frame, Clock::time_point deadline);
    int32_t DataExchange(std::span<const uint8_t> data, std::vector<uint8_t> &response);

    SerialPort &m_port;
    bool m_selected = false;
    std::array<uint8_t, 4> m_uid {};
    std::vector<uint8_t> m_pending; // bytes read beyond the last frame
};

} // namespace iccrf
