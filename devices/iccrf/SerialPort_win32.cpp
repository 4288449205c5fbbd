// The serial line through the Win32 comm API. The port's handle is kept as a
// C runtime descriptor (_open_osfhandle), so that the class has one member
// on every system. Reads and writes are bounded by the comm time-outs, set
// for each call from the time left.
#include "devices/iccrf/SerialPort.h"

#include "devices/iccrf/iccrf_ext.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <string>

#include <windows.h>

namespace iccrf {
namespace {

HANDLE HandleOf(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

DWORD RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // MAXDWORD has a meaning of its own in COMMTIMEOUTS.
    return left > 0 ? static_cast<DWORD>(std::min<long long>(left, MAXDWORD - 1)) : 0;
}

std::wstring Wide(const std::string &utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

bool SetLine(HANDLE h, int32_t baud)
{
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        return false;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    return SetCommState(h, &dcb) != 0;
}

} // namespace

bool SerialPort::SupportedBaud(int32_t baud)
{
    switch (baud) {
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
    case 230400:
    case 460800:
    case 921600:
        return true;
    default:
        return false;
    }
}

int32_t SerialPort::Open(const std::string &path, int32_t baud)
{
    Close();
    if (!SupportedBaud(baud))
        return ICCRF_EBAUD;
    // No sharing: a second open of the port fails at once while this one holds it.
    const HANDLE h
        = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION ? ICCRF_EBUSY
                                                                                                  : ICCRF_EPORT;
    // GetCommState fails for anything that is not a serial line.
    if (GetFileType(h) != FILE_TYPE_CHAR || !SetLine(h, baud)) {
        CloseHandle(h);
        return ICCRF_EPORT;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return ICCRF_EPORT;
    }
    m_fd = fd;
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    return ICCRF_OK;
}

int32_t SerialPort::SetBaud(int32_t baud)
{
    if (!SupportedBaud(baud))
        return ICCRF_EBAUD;
    const HANDLE h = HandleOf(m_fd);
    // A byte still in the transmitter would leave at the new rate and arrive as garbage.
    if (!FlushFileBuffers(h) || !SetLine(h, baud))
        return ICCRF_EIO;
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    return ICCRF_OK;
}

void SerialPort::Close()
{
    if (m_fd >= 0)
        _close(m_fd); // closes the handle, and so gives the port back
    m_fd = -1;
}

int32_t SerialPort::Write(std::span<const uint8_t> data, Clock::time_point deadline)
{
    const HANDLE h = HandleOf(m_fd);
    size_t done = 0;
    while (done < data.size()) {
        const DWORD wait = RemainingMs(deadline);
        if (wait == 0)
            return ICCRF_ETIMEOUT;
        COMMTIMEOUTS timeouts {};
        timeouts.WriteTotalTimeoutConstant = wait;
        DWORD n = 0;
        if (!SetCommTimeouts(h, &timeouts)
            || !WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &n, nullptr))
            return ICCRF_EIO;
        done += n;
    }
    return ICCRF_OK;
}

int32_t SerialPort::Read(std::span<uint8_t> buffer, Clock::time_point deadline)
{
    if (buffer.empty())
        return 0;
    const HANDLE h = HandleOf(m_fd);
    DWORD n = 0;
    for (;;) {
        const DWORD wait = RemainingMs(deadline);
        // One byte, waited for: MAXDWORD, MAXDWORD, wait returns as soon as
        // a byte is there, or after wait with none. Asked for more than one
        // byte, Wine's comm driver keeps reading until the buffer is full or
        // the whole wait is over, so only the first byte is waited for.
        COMMTIMEOUTS timeouts {};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = wait ? MAXDWORD : 0;
        timeouts.ReadTotalTimeoutConstant = wait;
        if (!SetCommTimeouts(h, &timeouts) || !ReadFile(h, buffer.data(), 1, &n, nullptr))
            return ICCRF_EIO;
        if (n > 0)
            break;
        if (wait == 0)
            return 0;
    }
    // What arrived with it, without waiting: MAXDWORD, 0, 0.
    COMMTIMEOUTS now {};
    now.ReadIntervalTimeout = MAXDWORD;
    DWORD more = 0;
    if (buffer.size() > 1
        && (!SetCommTimeouts(h, &now)
            || !ReadFile(h, buffer.data() + 1, static_cast<DWORD>(buffer.size() - 1), &more, nullptr)))
        return ICCRF_EIO;
    return static_cast<int32_t>(n + more);
}

void SerialPort::DiscardInput()
{
    PurgeComm(HandleOf(m_fd), PURGE_RXCLEAR);
}

} // namespace iccrf
