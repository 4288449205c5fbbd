#include "platform/core/FileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fileaccess {
namespace {

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The file a path names once its symbolic links are followed, also when the
// last one leads to nothing yet (as the program directory's links into the
// data directory do before the program made the file).
QByteArray followLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
        if (n < 0)
            return path;
        const QByteArray next(target, n);
        path = next.startsWith('/') ? next : directoryOf(path) + '/' + next;
    }
    return path;
}

QString groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry {};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// The denial of a file that stat shows, when its mode refuses this user.
std::optional<TAccessDenial> refused(const QByteArray &path, const struct stat &st, int mode, mode_t groupBits)
{
    // A file of the user's own that its mode keeps read-only is the user's
    // choice, not someone else's lock.
    if (st.st_uid == ::geteuid() || ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0 || errno != EACCES)
        return std::nullopt;
    TAccessDenial denial { QFile::decodeName(path), QString() };
    if ((st.st_mode & groupBits) == groupBits)
        denial.Group = groupName(st.st_gid);
    return denial;
}

} // namespace

bool IsSharedDirectory(const QString &dir)
{
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID);
}

std::optional<unsigned> SharedFileMode(const QString &dir)
{
    if (IsSharedDirectory(dir))
        return 0660;
    return std::nullopt;
}

int CreateFileIfMissing(const QString &path)
{
    const QByteArray target = followLinks(QFile::encodeName(path));
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    int result = 0;
    // fchmod, unlike the mode given to open, is not cut by the umask.
    if (const std::optional<unsigned> mode = SharedFileMode(QFile::decodeName(directoryOf(target))))
        result = ::fchmod(fd, *mode) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

std::optional<TAccessDenial> AccessDenial(const QString &path, TAccess access)
{
    const QByteArray name = QFile::encodeName(path);
    const bool write = access == TAccess::Write;
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        return refused(name, st, write ? W_OK : R_OK, write ? S_IWGRP : S_IRGRP);
    if (errno == EACCES) {
        // A directory on the way may not be searched: the first one that
        // refuses is the one to name.
        const QByteArray absolute = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        for (qsizetype slash = absolute.indexOf('/', 1); slash > 0; slash = absolute.indexOf('/', slash + 1)) {
            const QByteArray dir = absolute.left(slash);
            if (::stat(dir.constData(), &st) != 0)
                break;
            if (std::optional<TAccessDenial> denial = refused(dir, st, X_OK, S_IXGRP))
                return denial;
        }
        return std::nullopt;
    }
    if (errno == ENOENT && write) {
        // A new file: the directory must take it.
        const QByteArray dir = directoryOf(followLinks(name));
        if (::stat(dir.constData(), &st) == 0)
            return refused(dir, st, W_OK | X_OK, S_IWGRP | S_IXGRP);
    }
    return std::nullopt;
}

} // namespace fileaccess
