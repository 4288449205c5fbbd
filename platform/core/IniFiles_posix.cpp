// The settings file on POSIX systems: flock for the lock, a temporary file
// and rename(2) for the atomic replace.
#include "platform/core/IniFileLock.h"
#include "platform/core/IniFiles.h"

#include "platform/core/AnsiString.h"
#include "platform/core/FileAccess.h"
#include "platform/core/SysUtils.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QString errnoText(int error = errno)
{
    return SystemErrorText(static_cast<unsigned long>(error));
}

class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the flock on fd within wait. A blocking flock is woken by the kernel
// as soon as the holder lets go, where polling would lose every race against
// a process that takes the lock again at once; it waits in a thread of its
// own so that the wait can end. A thread whose wait was given up releases
// the lock when it gets it.
bool lockWithin(int fd, int operation, std::chrono::milliseconds wait)
{
    if (::flock(fd, operation | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return false;
    // The duplicate shares the open file, and so the lock, with fd.
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return false;
    struct Waiting
    {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        bool GivenUp = false;
        int Result = 0;
    };
    const auto waiting = std::make_shared<Waiting>();
    std::thread([waiting, held, operation] {
        int result;
        do
            result = ::flock(held, operation) == 0 ? 0 : errno;
        while (result == EINTR);
        const std::lock_guard lock(waiting->Mutex);
        if (waiting->GivenUp && result == 0)
            ::flock(held, LOCK_UN);
        ::close(held);
        waiting->Finished = true;
        waiting->Result = result;
        waiting->Done.notify_all();
    }).detach();
    std::unique_lock lock(waiting->Mutex);
    if (!waiting->Done.wait_for(lock, wait, [&] { return waiting->Finished; })) {
        waiting->GivenUp = true;
        errno = ETIMEDOUT;
        return false;
    }
    errno = waiting->Result;
    return waiting->Result == 0;
}

// Reads the whole open file; false when it cannot be read or is larger than
// the limit.
bool readFd(int fd, QByteArray *data, QString *error)
{
    data->clear();
    char buf[8192];
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, data->size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errnoText();
            return false;
        }
        if (n == 0)
            return true;
        data->append(buf, n);
        if (data->size() > profile::MaxFileSize) {
            *error = QStringLiteral("larger than %1 bytes").arg(profile::MaxFileSize);
            return false;
        }
    }
}

bool writeAt(int fd, const char *p, qsizetype size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(size), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= n;
        offset += n;
    }
    return true;
}

// What stat says of a settings file before it is opened: a device, a FIFO or
// a huge file is refused without opening it, so that nothing blocks or
// fills memory.
std::optional<QString> refusal(const struct stat &st)
{
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a regular file");
    if (st.st_size > profile::MaxFileSize)
        return QStringLiteral("larger than %1 bytes").arg(profile::MaxFileSize);
    return std::nullopt;
}

} // namespace

namespace inistore {
struct LockedFile
{
    Fd File;
    struct stat Stat {};
    QByteArray RealPath; // the target, all links followed
};
} // namespace inistore

namespace {

using inistore::Fail;
using inistore::LockedFile;

QByteArray directoryOf(const QByteArray &path);

} // namespace

// Opens fileName and takes its lock. A writer that replaced the file while
// this one waited leaves the lock on the old file, so the wait starts again
// on the file now at the path. A writer creates a missing file; a reader
// gets null for it.
inistore::LockedFilePtr inistore::OpenLocked(const QString &fileName, bool forWrite, const QString &what)
{
    LockedFilePtr owned(new LockedFile);
    LockedFile *const out = owned.get();
    const QByteArray path = QFile::encodeName(fileName);
    const Clock::time_point deadline = Clock::now() + profile::LockWait;
    for (;;) {
        struct stat st {};
        bool missing = false;
        if (::stat(path.constData(), &st) == 0) {
            if (const std::optional<QString> why = refusal(st))
                Fail(what, fileName, *why);
            // A file without any write bit is read-only, for root as well.
            if (forWrite && (st.st_mode & 0222) == 0)
                Fail(what, fileName, QStringLiteral("read-only file"));
        } else if (errno == ENOENT || errno == ENOTDIR) {
            if (!forWrite)
                return nullptr;
            missing = true;
        } else {
            Fail(what, fileName, errnoText());
        }
        // O_NONBLOCK: should the path have become a FIFO since, the open
        // does not wait for a writer.
        const int flags = (forWrite ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        out->File.reset(::open(path.constData(), flags, 0666));
        if (out->File.get() < 0) {
            if (!forWrite && (errno == ENOENT || errno == ENOTDIR))
                return nullptr;
            Fail(what, fileName, errnoText());
        }
        if (::fstat(out->File.get(), &out->Stat) != 0)
            Fail(what, fileName, errnoText());
        if (const std::optional<QString> why = refusal(out->Stat))
            Fail(what, fileName, *why);

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!lockWithin(out->File.get(), forWrite ? LOCK_EX : LOCK_SH, std::max(left, std::chrono::milliseconds(0))))
            Fail(what, fileName, errno == ETIMEDOUT ? QStringLiteral("locked by another process") : errnoText());

        char real[PATH_MAX];
        struct stat now {};
        if (::realpath(path.constData(), real) && ::stat(real, &now) == 0 && sameFile(now, out->Stat)) {
            out->Stat = now; // as the last writer left it
            out->RealPath = real;
            // A file this write made: in a directory a group shares it is
            // the group's to read and write, whatever the umask.
            if (missing && now.st_size == 0 && now.st_uid == ::geteuid()) {
                const QString dir = QFile::decodeName(directoryOf(out->RealPath));
                if (const std::optional<unsigned> mode = fileaccess::SharedFileMode(dir)) {
                    if (::fchmod(out->File.get(), *mode) != 0)
                        Fail(what, fileName, errnoText());
                    out->Stat.st_mode = (out->Stat.st_mode & ~07777u) | *mode;
                }
            }
            return owned;
        }
        if (Clock::now() >= deadline)
            Fail(what, fileName, QStringLiteral("replaced again and again while waiting"));
    }
}

namespace {

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Temporary files are ".<name>.XXXXXX" beside the file. Only the holder of
// the file's lock makes one, so under the lock any that is there was left by
// a writer that was killed.
void removeLeftTemporaries(const QByteArray &dir, const QByteArray &name)
{
    const QByteArray prefix = '.' + name + '.';
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    while (const dirent *e = ::readdir(d)) {
        const QByteArray entry(e->d_name);
        if (entry.size() == prefix.size() + 6 && entry.startsWith(prefix))
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

} // namespace

// Writes data to a new file beside the target with the target's owner,
// group and mode, flushes it and renames it over the target. False, with
// nothing changed, when the directory takes no new file, the owner cannot be
// given to it or the target cannot be renamed over (a sticky directory, a
// file mounted in its place); throws when the new file cannot be written.
bool inistore::ReplaceBeside(const LockedFile &file, const QByteArray &data, const QString &fileName)
{
    const QByteArray dir = directoryOf(file.RealPath);
    const QByteArray name = baseNameOf(file.RealPath);
    removeLeftTemporaries(dir, name);

    QByteArray tmpl = dir + "/." + name + ".XXXXXX";
    Fd tmp(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (tmp.get() < 0)
        return false;
    struct stat own {};
    const bool ownerKept = ::fstat(tmp.get(), &own) == 0
        && ((own.st_uid == file.Stat.st_uid && own.st_gid == file.Stat.st_gid)
            || ::fchown(tmp.get(), file.Stat.st_uid, file.Stat.st_gid) == 0);
    if (!ownerKept) {
        ::unlink(tmpl.constData());
        return false;
    }
    // After fchown, which clears the set-id bits.
    if (::fchmod(tmp.get(), file.Stat.st_mode & 07777) != 0 || !writeAt(tmp.get(), data, data.size(), 0)
        || ::fsync(tmp.get()) != 0) {
        const QString why = errnoText();
        ::unlink(tmpl.constData());
        Fail(QStringLiteral("Unable to write to"), fileName, why);
    }
    tmp.reset();
    if (::rename(tmpl.constData(), file.RealPath.constData()) != 0) {
        const int error = errno;
        ::unlink(tmpl.constData());
        if (error == EPERM || error == EACCES || error == EBUSY)
            return false;
        Fail(QStringLiteral("Unable to write to"), fileName, errnoText(error));
    }
    Fd dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
    return true;
}

// The rewrite of the file itself: the room a longer file needs is taken
// first, so a full disk fails before anything changes; then the bytes from
// the first change on are written in one call, the file is cut to its new
// length and flushed. A crash in that moment can leave a mix of old and new.
void inistore::RewriteInPlace(
    const LockedFile &file, const QByteArray &old, const QByteArray &data, const QString &fileName)
{
    const int fd = file.File.get();
    if (data.size() > old.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, data.size()) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS)
        Fail(QStringLiteral("Unable to write to"), fileName, errnoText());
    qsizetype same = 0;
    while (same < old.size() && same < data.size() && old[same] == data[same])
        ++same;
    if (!writeAt(fd, data.constData() + same, data.size() - same, same)
        || (data.size() < old.size() && ::ftruncate(fd, data.size()) != 0) || ::fsync(fd) != 0)
        Fail(QStringLiteral("Unable to write to"), fileName, errnoText());
}

namespace inistore {

void LockedFileClose::operator()(LockedFile *file) const
{
    delete file;
}

bool ReadAll(const LockedFile &file, QByteArray *data, QString *error)
{
    return readFd(file.File.get(), data, error);
}

bool HasOneName(const LockedFile &file)
{
    return file.Stat.st_nlink == 1;
}

} // namespace inistore
