// New files in a directory a group shares, and what a user whom a file
// refuses is told.
#include "platform/core/FileAccess.h"
#include "platform/core/IniFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fileaccess;

namespace {

unsigned modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

void chmodPath(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

// The settings store and the journal's file, each under umask 022 and 077,
// in a plain directory and in a setgid one: only the shared directory makes
// them 0660 whatever the umask. A file made through a link that leads into
// the shared directory (the program directory's links) is made there alike.
TEST(SharedDirectory, NewFilesAreTheGroupsWhateverTheUmask)
{
    struct Case
    {
        const char *name;
        mode_t umask;
        bool shared;
        unsigned expected;
    };
    for (const Case &c : {
             Case { "plain, umask 022", 022, false, 0644 },
             Case { "plain, umask 077", 077, false, 0600 },
             Case { "shared, umask 022", 022, true, 0660 },
             Case { "shared, umask 077", 077, true, 0660 },
         }) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkdir(data));
        chmodPath(data, c.shared ? 02770 : 0770);
        ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("prog"))));
        const QString linked = dir.filePath(QStringLiteral("prog/key.dtu"));
        ASSERT_TRUE(QFile::link(data + QStringLiteral("/key.dtu"), linked)); // dangling until written

        const mode_t old = ::umask(c.umask);
        TIniFile(data + QStringLiteral("/KelvoConfig.ini")).WriteString("communication", "CommPort", "2");
        TIniFile(linked).WriteString("communication", "CommPort", "2");
        const int made = CreateFileIfMissing(data + QStringLiteral("/journal.db"));
        ::umask(old);

        EXPECT_EQ(made, 0);
        EXPECT_EQ(IsSharedDirectory(data), c.shared);
        EXPECT_EQ(modeOf(data + QStringLiteral("/KelvoConfig.ini")), c.expected);
        EXPECT_EQ(modeOf(data + QStringLiteral("/key.dtu")), c.expected);
        EXPECT_TRUE(QFileInfo(linked).isSymLink()) << "the link stays a link";
        EXPECT_EQ(modeOf(data + QStringLiteral("/journal.db")), c.expected);

        // A file that is there already keeps its mode, by either way in.
        chmodPath(data + QStringLiteral("/KelvoConfig.ini"), 0640);
        chmodPath(data + QStringLiteral("/journal.db"), 0640);
        TIniFile(data + QStringLiteral("/KelvoConfig.ini")).WriteString("communication", "CommPort", "3");
        EXPECT_EQ(CreateFileIfMissing(data + QStringLiteral("/journal.db")), 0);
        EXPECT_EQ(modeOf(data + QStringLiteral("/KelvoConfig.ini")), 0640u);
        EXPECT_EQ(modeOf(data + QStringLiteral("/journal.db")), 0640u);
    }
}

namespace {

// The denial texts for path as seen by nobody:nogroup, without supplementary
// groups: run in a child that drops to that user, the texts sent back through
// a pipe. Only root can drop; others get no result.
std::optional<std::string> seenByNobody(const QString &path, TAccess access)
{
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    if (::geteuid() != 0 || !nobody || !nogroup)
        return std::nullopt;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nogroup->gr_gid;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const std::optional<TAccessDenial> denial = AccessDenial(path, access);
        const QByteArray text = denial
            ? (AccessDenialText(*denial, access) + u'|' + AccessDenialTextEn(*denial, access)).toUtf8()
            : QByteArray("allowed");
        const ssize_t written = ::write(pipeFds[1], text.constData(), static_cast<size_t>(text.size()));
        ::_exit(written == text.size() ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

} // namespace

// Files of root's group (which nobody is not in): the denial names the file
// that refuses, and the group only where that group's bits would let in.
TEST(AccessDenial, NamesTheFileAndTheGroupToJoin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to look at files as nobody:nogroup (sudo, or CI)";
    QTemporaryDir dir;
    chmodPath(dir.path(), 0755);
    const QByteArray root = ::getgrgid(0)->gr_name;
    auto file = [&](const char *name, mode_t mode) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        chmodPath(path, mode);
        return path;
    };
    const QString shared = file("KelvoConfig.ini", 0660);
    const QString key = file("deskey.hex", 0640);
    const QString own = file("private", 0600);
    const QString open = file("open", 0666);
    const QString closedDir = dir.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(closedDir));
    chmodPath(closedDir, 0750);
    const QString readOnlyDir = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkdir(readOnlyDir));
    chmodPath(readOnlyDir, 0775);

    struct Case
    {
        QString path;
        TAccess access;
        std::string expected;
    };
    const std::string group = root.toStdString();
    for (const Case &c :
        {
            Case { shared, TAccess::Read,
                "无权读取 " + shared.toStdString() + "：请把登录用户加入组 " + group + "，然后重新登录。|"
                    + shared.toStdString() + " cannot be read: permission denied; the group " + group
                    + " may: join it (sudo usermod -aG " + group + " $USER) and log in again" },
            Case { key, TAccess::Write,
                "无权写入 " + key.toStdString() + "。|" + key.toStdString() + " cannot be written: permission denied" },
            Case { own, TAccess::Read,
                "无权读取 " + own.toStdString() + "。|" + own.toStdString() + " cannot be read: permission denied" },
            Case { open, TAccess::Write, "allowed" },
            Case { closedDir + QStringLiteral("/journal.db"), TAccess::Read,
                "无权读取 " + closedDir.toStdString() + "：请把登录用户加入组 " + group + "，然后重新登录。|"
                    + closedDir.toStdString() + " cannot be read: permission denied; the group " + group
                    + " may: join it (sudo usermod -aG " + group + " $USER) and log in again" },
            Case { readOnlyDir + QStringLiteral("/journal.db-wal"), TAccess::Write,
                "无权写入 " + readOnlyDir.toStdString() + "：请把登录用户加入组 " + group + "，然后重新登录。|"
                    + readOnlyDir.toStdString() + " cannot be written: permission denied; the group " + group
                    + " may: join it (sudo usermod -aG " + group + " $USER) and log in again" },
            Case { dir.filePath(QStringLiteral("missing")), TAccess::Read, "allowed" },
        }) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(seenByNobody(c.path, c.access), c.expected);
    }
    // The user's own read-only file is that user's choice, not a lock.
    EXPECT_FALSE(AccessDenial(own, TAccess::Write));
}
