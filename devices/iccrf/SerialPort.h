// A serial line opened as the reader's port: exclusive, raw 8N1, with reads
// and writes bounded by a deadline. The POSIX implementation is in
// SerialPort_posix.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace iccrf {

using Clock = std::chrono::steady_clock;

class SerialPort
{
public:
    SerialPort() = default;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
    ~SerialPort() { Close(); }

    // Whether the line can run at baud: the rates a PN532 HSU link supports.
    static bool SupportedBaud(int32_t baud);

    // Opens path as a device (never through a shell), takes an exclusive
    // lock that fails at once when another open holds it, and sets raw 8N1
    // at baud. Returns ICCRF_OK or ICCRF_EPORT, ICCRF_EBAUD, ICCRF_EACCES
    // (the user may not open the device), ICCRF_EBUSY (another open holds
    // the lock, another program opened the line exclusively or holds a
    // lock file for it in /run/lock).
    int32_t Open(const std::string &path, int32_t baud);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Waits until what was written has left, then runs the line at baud.
    // Returns ICCRF_OK, ICCRF_EBAUD or ICCRF_EIO.
    int32_t SetBaud(int32_t baud);

    // Time one byte (start, 8 data, stop bit) takes on the line.
    std::chrono::nanoseconds ByteTime() const { return m_byteTime; }

    // Writes all of data before deadline: ICCRF_OK, ICCRF_ETIMEOUT or ICCRF_EIO.
    int32_t Write(std::span<const uint8_t> data, Clock::time_point deadline);
    // Waits until bytes arrive or deadline passes; returns the count read
    // (0 at the deadline) or ICCRF_EIO when the line has gone.
    int32_t Read(std::span<uint8_t> buffer, Clock::time_point deadline);
    // Drops whatever has arrived unread.
    void DiscardInput();

private:
    int m_fd = -1;
    std::chrono::nanoseconds m_byteTime { 0 };
};

} // namespace iccrf
