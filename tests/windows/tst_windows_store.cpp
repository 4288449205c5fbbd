// The settings store, GBK and the installation key on Windows: the code of
// the *_win32.cpp files, run under Wine.
#include "platform/core/AnsiString.h"
#include "platform/core/IniFiles.h"
#include "platform/core/SysUtils.h"
#include "tools/keyfile/NewDesKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

class WindowsStore : public testing::Test
{
protected:
    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
};

TEST(WindowsGbk, CodePage936BothWays)
{
    EXPECT_EQ(ToAnsi(QStringLiteral("写卡")), QByteArray("\xD0\xB4\xBF\xA8"));
    EXPECT_EQ(FromAnsi(QByteArray("\xB7\xA2\xB9\xDC\xC0\xED\xBF\xA8")), QStringLiteral("发管理卡"));
    // What GBK cannot hold becomes one '?', a character outside the basic plane included.
    EXPECT_EQ(ToAnsi(QStringLiteral("a\u20ACb")),
        QByteArray("a\x80"
                   "b"));
    EXPECT_EQ(ToAnsi(QStringLiteral("x\U0001F600y")), QByteArray("x?y"));
    // An invalid sequence is one U+FFFD for the byte that cannot start one.
    EXPECT_EQ(FromAnsi(QByteArray("A\xFF"
                                  "B")),
        QStringLiteral("A\uFFFDB"));
}

TEST_F(WindowsStore, WriteKeepsOtherLinesAndReplacesTheFile)
{
    const QString file = path("KelvoConfig.ini");
    put(file, "; kept\r\n[communication]\r\nCommPort=0\r\nbaund=115200\r\n");
    TIniFile ini(file);
    ini.WriteString(QStringLiteral("communication"), QStringLiteral("CommPort"), QStringLiteral("2"));
    ini.WriteString(QStringLiteral("SysConfig"), QStringLiteral("名称"), QStringLiteral("读卡器"));
    // A new section follows a blank line, as the profile functions write it.
    EXPECT_EQ(contents(file),
        QByteArray("; kept\r\n[communication]\r\nCommPort=2\r\nbaund=115200\r\n\r\n[SysConfig]\r\n\xC3\xFB\xB3\xC6="
                   "\xB6\xC1\xBF\xA8\xC6\xF7\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("SysConfig"), QStringLiteral("名称"), {}), QStringLiteral("读卡器"));
    EXPECT_FALSE(ini.WriteNewString(QStringLiteral("communication"), QStringLiteral("baund"), QStringLiteral("9600")));
    // No temporary file is left beside it.
    EXPECT_EQ(
        QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("KelvoConfig.ini") });
}

TEST_F(WindowsStore, ReadOnlyFileAndMissingFile)
{
    const QString file = path("ro.ini");
    put(file, "[a]\r\nb=1\r\n");
    ASSERT_TRUE(SetFileAttributesW(native(file).c_str(), FILE_ATTRIBUTE_READONLY));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("b"), {}), QStringLiteral("1"));
    EXPECT_THROW(ini.WriteString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("2")), EIniFileException);
    SetFileAttributesW(native(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(TIniFile(path("none.ini")).ReadString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")),
        QStringLiteral("d"));
}

TEST_F(WindowsStore, AFileLockedByAnotherProcessIsAnErrorAfterTheWait)
{
    const QString file = path("locked.ini");
    put(file, "[a]\r\nb=1\r\n");
    // Another process's exclusive lock, as the store takes it.
    const HANDLE other = CreateFileW(native(file).c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED at {};
    at.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
    TIniFile ini(file);
    EXPECT_THROW(ini.WriteString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("2")), EIniFileException);
    UnlockFileEx(other, 0, 1, 0, &at);
    CloseHandle(other);
    ini.WriteString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("b"), {}), QStringLiteral("2"));
}

TEST_F(WindowsStore, AFileWithTwoNamesStaysOneFile)
{
    const QString file = path("a.ini");
    const QString second = path("b.ini");
    put(file, "[a]\r\nb=1\r\n");
    ASSERT_TRUE(CreateHardLinkW(native(second).c_str(), native(file).c_str(), nullptr));
    TIniFile(file).WriteString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("22"));
    EXPECT_EQ(contents(second), QByteArray("[a]\r\nb=22\r\n"));
}

TEST_F(WindowsStore, InstallationKeyIsNewAndReadAsARegularFile)
{
    const QString key = path("deskey.hex");
    ASSERT_EQ(keyfile::WriteNewDesKeyFile(key), std::nullopt);
    const QByteArray text = contents(key);
    ASSERT_EQ(text.size(), 17);
    EXPECT_TRUE(QByteArrayView(text).first(16).toByteArray().toUpper() == text.first(16));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(keyfile::WriteNewDesKeyFile(key).has_value()); // never overwritten
    EXPECT_EQ(contents(key), text);
    EXPECT_EQ(ReadRegularFile(key, 100), text);
    EXPECT_EQ(ReadRegularFile(key, 4), text.first(4));
    EXPECT_EQ(ReadRegularFile(m_dir.path(), 100), std::nullopt); // a folder
    EXPECT_EQ(ReadRegularFile(path("missing"), 100), std::nullopt);
}

// The installer's redirect beside the program names the folder of the
// settings, keys and journal; without one they stay beside the program.
TEST_F(WindowsStore, DataDirectoryFollowsTheRedirect)
{
    const QString program = m_dir.path();
    EXPECT_EQ(DataDirectory(program), program);
    const QString redirect = path("data.redirect");
    const QString data = QDir::cleanPath(m_dir.filePath(QStringLiteral("数据")));
    const struct
    {
        QByteArray text;
        QString expected;
    } cases[] = {
        { QDir::toNativeSeparators(data).toUtf8() + "\r\n", data },
        { "\xEF\xBB\xBF" + data.toUtf8() + "\nsecond line\n", data },
        { "  ..\\other  ", QDir::cleanPath(program + QStringLiteral("/../other")) },
        { "\r\n", program },
    };
    for (const auto &c : cases) {
        put(redirect, c.text);
        EXPECT_EQ(DataDirectory(program), c.expected) << c.text.constData();
    }
    // A folder in the redirect's place is no redirect.
    ASSERT_TRUE(QFile::remove(redirect));
    ASSERT_TRUE(QDir(program).mkdir(QStringLiteral("data.redirect")));
    EXPECT_EQ(DataDirectory(program), program);
}

} // namespace
