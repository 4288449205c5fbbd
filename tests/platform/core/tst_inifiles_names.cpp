// The settings file's names, owners and errors: a file with two names (a
// hard link, as an administrator may make one for a second program) is
// rewritten in place, so that both names keep showing the same file, and
// every write, longer or shorter, is read back whole and exactly under
// either name; a file of another user is replaced whole and stays theirs; a
// file that cannot be written says why in the system's words.
#include "platform/core/IniFiles.h"
#include "platform/core/SysUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct stat statOf(const QString &path)
{
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return info;
}

ino_t inodeOf(const QString &path)
{
    return statOf(path).st_ino;
}

TEST(IniFileWithTwoNames, EveryRewriteIsReadBackExactlyUnderBothNames)
{
    struct Case
    {
        const char *name;
        const char *value;
        const char *expected;
    };
    const QByteArray tail = "; the port the reader was on last\r\n[view]\r\nLeft=10\r\n";
    const Case cases[] = {
        { "shorter", "9600", "[communication]\r\nCommPort=0\r\nbaund=9600\r\n" },
        { "longer", "1152000", "[communication]\r\nCommPort=0\r\nbaund=1152000\r\n" },
        { "as long", "230400", "[communication]\r\nCommPort=0\r\nbaund=230400\r\n" },
        { "shorter by all but a byte", "1", "[communication]\r\nCommPort=0\r\nbaund=1\r\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("KelvoConfig.ini"));
        const QString second = dir.filePath(QStringLiteral("second.ini"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[communication]\r\nCommPort=0\r\nbaund=115200\r\n" + tail);
        }
        ASSERT_EQ(::link(path.toLocal8Bit().constData(), second.toLocal8Bit().constData()), 0);

        TIniFile(path).WriteString(
            QStringLiteral("communication"), QStringLiteral("baund"), QString::fromLatin1(c.value));

        const QByteArray expected = QByteArray(c.expected) + tail;
        EXPECT_EQ(readFile(path), expected);
        EXPECT_EQ(readFile(second), expected);
        EXPECT_EQ(inodeOf(path), inodeOf(second)) << "the two names no longer show one file";
        EXPECT_EQ(TIniFile(second).ReadString(QStringLiteral("view"), QStringLiteral("Left"), QString()),
            QStringLiteral("10"));
    }
}

// The administrator (root) changing an operator's settings file replaces it
// with a whole new one, as for its owner, and the file stays the operator's.
TEST(IniFileOfAnotherUser, IsReplacedWholeAndKeepsItsOwner)
{
    const passwd *nobody = ::getpwnam("nobody");
    const group *nogroup = ::getgrnam("nogroup");
    if (::geteuid() != 0 || !nobody || !nogroup)
        GTEST_SKIP()
            << "needs root and the user nobody with the group nogroup, for a file of another user (sudo, or CI)";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KelvoConfig.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[communication]\r\nCommPort=0\r\n");
    }
    ASSERT_EQ(::chown(path.toLocal8Bit().constData(), nobody->pw_uid, nogroup->gr_gid), 0);
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
    const ino_t before = inodeOf(path);

    TIniFile(path).WriteString(QStringLiteral("communication"), QStringLiteral("CommPort"), QStringLiteral("4"));

    EXPECT_EQ(readFile(path), QByteArray("[communication]\r\nCommPort=4\r\n"));
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_uid, nobody->pw_uid);
    EXPECT_EQ(after.st_gid, nogroup->gr_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before) << "rewritten in place, not replaced whole";
}

// A settings file that cannot be had says why in the system's words: the
// operator's message box names the file and the reason.
TEST(IniFileErrors, NameTheFileAndTheSystemsReason)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("no-such-folder/KelvoConfig.ini"));
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_EQ(SystemErrorText(ENOENT), reason);
    try {
        TIniFile(file).WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("1"));
        ADD_FAILURE() << "a file was written in a folder that is not there";
    } catch (const EIniFileException &error) {
        EXPECT_TRUE(error.Message.contains(file)) << error.Message.toStdString();
        EXPECT_TRUE(error.Message.endsWith(QStringLiteral(": ") + reason)) << error.Message.toStdString();
    }
}

} // namespace
