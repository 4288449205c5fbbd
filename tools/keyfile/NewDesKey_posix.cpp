// The installation key's random bytes and new file on POSIX systems.
#include "tools/keyfile/NewDesKey.h"

#include "platform/core/SysUtils.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace keyfile {

namespace {

QString errnoText(int error)
{
    return SystemErrorText(static_cast<unsigned long>(error));
}

} // namespace

// Fills the buffer from getrandom(2), which blocks only until the kernel's
// pool was first seeded.
std::optional<QString> RandomBytes(uint8_t *out, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errnoText(errno);
        }
        out += n;
        count -= static_cast<size_t>(n);
    }
    return std::nullopt;
}

std::optional<QString> CreateKeyFile(const QString &fileName, const char *bytes, size_t size)
{
    // O_EXCL also refuses a link, dangling or not: the key is never written
    // anywhere but a new file of that name.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            return QStringLiteral("%1 exists; an installation key is never overwritten").arg(fileName);
        return QStringLiteral("cannot create %1: %2").arg(fileName, errnoText(error));
    }
    size_t done = 0;
    int error = 0;
    while (done < size && error == 0) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(path.constData());
        return QStringLiteral("cannot write %1: %2").arg(fileName, errnoText(error));
    }
    return std::nullopt;
}

} // namespace keyfile
