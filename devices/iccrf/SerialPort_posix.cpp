#include "devices/iccrf/SerialPort.h"

#include "devices/iccrf/iccrf_ext.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace iccrf {
namespace {

speed_t SpeedFor(int32_t baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B0;
    }
}

// Whether a program that keeps to the UUCP convention holds the line: a lock
// file LCK..<device name> in /run/lock naming a process that is alive
// (minicom, picocom and other terminal programs make one, and take no flock).
bool HeldByLockFile(const std::string &path)
{
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real))
        return false;
    const char *name = std::strrchr(real, '/');
    const std::string lock = std::string("/run/lock/LCK..") + (name ? name + 1 : real);
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // The process id as text (the usual form) or as a binary int (an older one).
    long pid = 0;
    if (n == static_cast<ssize_t>(sizeof(int)) && (text[0] < '0' || text[0] > '9')) {
        int binary = 0;
        std::memcpy(&binary, text, sizeof binary);
        pid = binary;
    } else if (n > 0) {
        pid = std::strtol(text, nullptr, 10);
    }
    return pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

bool SerialPort::SupportedBaud(int32_t baud)
{
    return SpeedFor(baud) != B0;
}

int32_t SerialPort::Open(const std::string &path, int32_t baud)
{
    Close();
    const speed_t speed = SpeedFor(baud);
    if (speed == B0)
        return ICCRF_EBAUD;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another program opened the line for itself alone (TIOCEXCL).
        if (errno == EBUSY)
            return ICCRF_EBUSY;
        return errno == EACCES ? ICCRF_EACCES : ICCRF_EPORT;
    }
    int32_t result = ICCRF_OK;
    termios tio {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        result = errno == EWOULDBLOCK ? ICCRF_EBUSY : ICCRF_EPORT;
    } else if (HeldByLockFile(path)) {
        result = ICCRF_EBUSY;
    } else if (::tcgetattr(fd, &tio) != 0) {
        result = ICCRF_EPORT; // not a terminal line
    } else {
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
            result = ICCRF_EPORT;
    }
    if (result != ICCRF_OK) {
        ::close(fd);
        return result;
    }
    ::tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    return ICCRF_OK;
}

int32_t SerialPort::SetBaud(int32_t baud)
{
    const speed_t speed = SpeedFor(baud);
    if (speed == B0)
        return ICCRF_EBAUD;
    termios tio {};
    // A byte still in the transmitter would leave at the new rate and arrive as garbage.
    if (::tcdrain(m_fd) != 0 || ::tcgetattr(m_fd, &tio) != 0 || ::cfsetispeed(&tio, speed) != 0
        || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return ICCRF_EIO;
    m_byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
    return ICCRF_OK;
}

void SerialPort::Close()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
    m_fd = -1;
}

int32_t SerialPort::Write(std::span<const uint8_t> data, Clock::time_point deadline)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return ICCRF_EIO;
        pollfd pfd { m_fd, POLLOUT, 0 };
        const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
        if (ready == 0)
            return ICCRF_ETIMEOUT;
        if (ready < 0 && errno != EINTR)
            return ICCRF_EIO;
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return ICCRF_EIO;
    }
    return ICCRF_OK;
}

int32_t SerialPort::Read(std::span<uint8_t> buffer, Clock::time_point deadline)
{
    bool hungUp = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n > 0)
            return static_cast<int32_t>(n);
        // With VMIN and VTIME 0 an empty line reads as 0 bytes, not EAGAIN; a
        // line that has gone reads as an error, or as nothing after poll
        // reported the hang-up.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || (n == 0 && hungUp))
            return ICCRF_EIO;
        const int wait = RemainingMs(deadline);
        if (wait == 0)
            return 0;
        pollfd pfd { m_fd, POLLIN, 0 };
        const int ready = ::poll(&pfd, 1, wait);
        if (ready < 0 && errno != EINTR)
            return ICCRF_EIO;
        hungUp = ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
}

void SerialPort::DiscardInput()
{
    ::tcflush(m_fd, TCIFLUSH);
}

} // namespace iccrf
