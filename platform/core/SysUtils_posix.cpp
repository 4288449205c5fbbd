// What the program asks of the system on POSIX systems.
#include "platform/core/SysUtils.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

QString SystemErrorText(unsigned long code)
{
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(code)));
}

void KeepMemoryPrivate()
{
    const rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<QByteArray> ReadRegularFile(const QString &fileName, qsizetype maxSize)
{
    // Opened without waiting and checked to be a regular file, so that a
    // FIFO or a device in its place cannot hold up the caller.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.read(maxSize);
}

QString CurrentLoginName()
{
    // The account the program runs as, not a variable the caller may set.
    if (const passwd *user = getpwuid(geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return QString::number(geteuid());
}

QString ProgramDirectory()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString DataDirectory(const QString &programDir)
{
    return programDir;
}
