#include "tools/keyfile/NewDesKey.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace keyfile {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Fills the buffer from getrandom(2), which blocks only until the kernel's
// pool was first seeded.
bool randomBytes(uint8_t *out, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<QString> WriteNewDesKeyFile(const QString &fileName)
{
    std::array<uint8_t, 8> key {};
    if (!randomBytes(key.data(), key.size()))
        return QStringLiteral("no random bytes: %1").arg(errnoText(errno));
    static const char digits[] = "0123456789ABCDEF";
    std::array<char, 17> text {};
    for (size_t i = 0; i < key.size(); ++i) {
        text[2 * i] = digits[key[i] >> 4];
        text[2 * i + 1] = digits[key[i] & 0x0F];
    }
    text[16] = '\n';
    key.fill(0);

    // O_EXCL also refuses a link, dangling or not: the key is never written
    // anywhere but a new file of that name.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        text.fill(0);
        if (error == EEXIST)
            return QStringLiteral("%1 exists; an installation key is never overwritten").arg(fileName);
        return QStringLiteral("cannot create %1: %2").arg(fileName, errnoText(error));
    }
    size_t done = 0;
    int error = 0;
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    text.fill(0);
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
