/*
 * Checks TIniFile on real files in a temporary directory, and the text functions of profile on
 * bytes in memory. The fixture gives each test a fresh directory and a path at which no file
 * exists yet. Tests put raw bytes there with writeFile and look at the result with readFile, so
 * line ends, encoding and untouched lines are compared byte for byte. A TIniFile object often
 * stays in use while the file is rewritten behind it, and its next call has to work on the new
 * contents.
 */
#include "platform/core/AnsiString.h"
#include "platform/core/IniFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so compare with
// non-empty text to prove that a file is there.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. The assertion only leaves this helper: a failure is recorded,
// but the calling test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class IniFileTest : public ::testing::Test
{
protected:
    // Must stay declared before path, whose initialiser uses it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("KelvoConfig.ini"));
};

} // namespace

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault)
{
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("communication", "CommPort", "d"), QStringLiteral("d"));
    // The key exists now, but under another section, so it must not be found.
    writeFile(path, "[other]\nCommPort=3\n");
    EXPECT_EQ(ini.ReadString("communication", "CommPort", "d"), QStringLiteral("d"));
}

TEST_F(IniFileTest, NamesMatchWithoutLetterCaseAndBlanksAreTrimmed)
{
    writeFile(path, "; comment\r\n[Communication]\r\n  commport =  0x02  \r\nbaund=115200\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("COMMUNICATION", "CommPort", ""), QStringLiteral("0x02"));
    EXPECT_EQ(ini.ReadString("communication", "BAUND", ""), QStringLiteral("115200"));
}

TEST_F(IniFileTest, WriteCreatesReplacesAndKeepsOtherLines)
{
    TIniFile ini(path);
    ini.WriteString("communication", "CommPort", "2");
    // A new file gets CRLF line ends; the LF file below keeps LF for the added lines too.
    EXPECT_EQ(readFile(path), QByteArray("[communication]\r\nCommPort=2\r\n"));

    writeFile(path, "; keep me\n[communication]\nCommPort=1\nbaund=9600\n\n[SysConfig]\nBEEPOK=10\n");
    // The section is found in spite of the letter case and its header stays as it was, while the
    // replaced line takes the key as spelled in this call.
    ini.WriteString("COMMUNICATION", "commport", "5");
    // A new key goes after the section's last entry and before the blank line that separates it
    // from the next section. A new section, as in the call below, goes to the end after a blank
    // line.
    ini.WriteString("communication", "Cardtype", "M1");
    ini.WriteString("DB", "Server", "srv");
    EXPECT_EQ(readFile(path),
        QByteArray("; keep me\n[communication]\ncommport=5\nbaund=9600\nCardtype=M1\n\n[SysConfig]\nBEEPOK=10\n"
                   "\n[DB]\nServer=srv\n"));
}

TEST_F(IniFileTest, ValuesAreGbkAndCutAt2047Bytes)
{
    TIniFile ini(path);
    ini.WriteString("DB", "Data Source", QStringLiteral("数据库"));
    EXPECT_TRUE(readFile(path).contains(ToAnsi(QStringLiteral("数据库"))));
    EXPECT_EQ(ini.ReadString("db", "data source", ""), QStringLiteral("数据库"));

    writeFile(path, "[s]\nk=" + QByteArray(3000, 'x') + "\n");
    // 3000 bytes are stored, but a read returns no more than 2047 of them.
    EXPECT_EQ(ini.ReadString("s", "k", "").size(), 2047);
}

TEST_F(IniFileTest, ReadOnlyOrUnreadableFilesFail)
{
    writeFile(path, "[s]\nk=1\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    TIniFile ini(path);
    // A write puts a new file in the old one's place, which the directory alone would allow. The
    // refusal has to come from the mode of the file itself.
    EXPECT_THROW(ini.WriteString("s", "k", "2"), EIniFileException);
    EXPECT_EQ(ini.ReadString("s", "k", ""), QStringLiteral("1"));

    // A directory in the file's place can be neither read nor written.
    const QString asDir = dir.filePath(QStringLiteral("dir.ini"));
    ASSERT_TRUE(QDir().mkdir(asDir));
    TIniFile bad(asDir);
    // Unlike a missing file, which gives the default, something that exists but cannot be read is
    // an error.
    EXPECT_THROW(bad.ReadString("s", "k", ""), EIniFileException);
    EXPECT_THROW(bad.WriteString("s", "k", "1"), EIniFileException);

    // A value with a line break would inject a line into the file.
    EXPECT_THROW(ini.WriteString("s", "k", "1\n[x]"), EIniFileException);
}

TEST_F(IniFileTest, WriteKeepsTheFileMode)
{
    writeFile(path, "[s]\nk=1\n");
    // 0640: a mode the temporary file would not have by itself.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    TIniFile(path).WriteString("s", "k", "2");
    const auto perms = QFile::permissions(path);
    EXPECT_TRUE(perms & QFileDevice::ReadGroup);
    EXPECT_TRUE(perms & QFileDevice::WriteOwner);
    EXPECT_FALSE(perms & QFileDevice::ReadOther);
    // Hidden files are listed too, because the temporary file's name starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
}

TEST_F(IniFileTest, UntouchedLinesStayByteForByte)
{
    // Mixed line endings, a byte sequence that is no GBK, no final line break.
    const QByteArray head = "; \xFF\xFE not GBK\n[a]\r\nx = 1 \r\n";
    writeFile(path, head + "[b]\ny=2");
    TIniFile ini(path);
    ini.WriteString("b", "y", "3");
    // The last line had no line break; once rewritten it ends in LF, and everything before it is
    // unchanged.
    EXPECT_EQ(readFile(path), head + "[b]\ny=3\n");
    ini.WriteString("b", "z", "4");
    EXPECT_EQ(readFile(path), head + "[b]\ny=3\nz=4\n");
    // Starts again from the original text, so that the insertion into the first section is seen
    // with the last line still unterminated.
    writeFile(path, head + "[b]\ny=2");
    ini.WriteString("a", "w", "5");
    // The new line ends in LF although its neighbour ends in CRLF, and y=2 still has no line
    // break.
    EXPECT_EQ(readFile(path), "; \xFF\xFE not GBK\n[a]\r\nx = 1 \r\nw=5\n[b]\ny=2");
}

TEST_F(IniFileTest, ALoneCarriageReturnAtTheEndDoesNotSwallowTheNextLine)
{
    writeFile(path, "[s]\nK=2\n\r");
    TIniFile ini(path);
    ini.WriteString("communication", "k", "written");
    // The new section has to start on a line of its own after the stray carriage return, or its
    // key would not be found. The same key in [s] must keep its own value.
    EXPECT_EQ(ini.ReadString("communication", "k", ""), QStringLiteral("written"));
    EXPECT_EQ(ini.ReadString("s", "k", ""), QStringLiteral("2"));
}

// How texts that other editors and the profile functions write are read, and
// what a write makes of them.
TEST(ProfileText, ByteOrderMarkLoneCarriageReturnsAndQuotes)
{
    struct Case
    {
        const char *name;
        QByteArray text;
        QByteArray commPort; // as read; "<none>" when absent
    };
    // One matching pair of quotes around the trimmed value is dropped and no more: two pairs
    // around 5 leave one. A lone quote is no pair and stays, and a byte-order mark counts only at
    // the very start.
    const Case cases[] = {
        { "UTF-8 byte-order mark", "\xEF\xBB\xBF[communication]\r\nCommPort=5\r\n", "5" },
        { "CR-only line ends", "[other]\rCommPort=1\r[communication]\rbaund=9600\rCommPort=5\r", "5" },
        { "double quotes", "[communication]\nCommPort=\"5\"\n", "5" },
        { "single quotes and blanks", "[communication]\nCommPort = '5' \n", "5" },
        { "only one pair", "[communication]\nCommPort=\"\"5\"\"\n", "\"5\"" },
        { "quotes that do not match", "[communication]\nCommPort=\"5'\n", "\"5'" },
        { "a lone quote", "[communication]\nCommPort=\"\n", "\"" },
        { "empty quotes", "[communication]\nCommPort=\"\"\n", "" },
        { "quotes inside", "[communication]\nCommPort=a\"5\"b\n", "a\"5\"b" },
        { "a mark that is not at the start", "[s]\n\xEF\xBB\xBF[communication]\nCommPort=5\n", "<none>" },
        { "no mark, but its first byte", "\xEF[communication]\nCommPort=5\n", "<none>" },
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> v
            = profile::FindValue(c.text, QStringLiteral("communication"), QStringLiteral("CommPort"));
        EXPECT_EQ(v.value_or("<none>"), c.commPort) << c.name;
    }

    // A write keeps the mark and the file's own line ends, and writes the
    // value as given, without quotes.
    EXPECT_EQ(profile::WithValue("\xEF\xBB\xBF[communication]\r\nCommPort=\"5\"\r\n", QStringLiteral("communication"),
                  QStringLiteral("CommPort"), "2"),
        QByteArray("\xEF\xBB\xBF[communication]\r\nCommPort=2\r\n"));
    // There is no line end to copy here, so CRLF is used as in a new file, and no blank line goes
    // between the mark and the section.
    EXPECT_EQ(profile::WithValue("\xEF\xBB\xBF", QStringLiteral("s"), QStringLiteral("k"), "1"),
        QByteArray("\xEF\xBB\xBF[s]\r\nk=1\r\n"));
    EXPECT_EQ(
        profile::WithValue("[a]\rx=1\r", QStringLiteral("a"), QStringLiteral("y"), "2"), QByteArray("[a]\rx=1\ry=2\r"));
    // The first CR ends the unterminated x=1, the second makes the blank line before the new
    // section.
    EXPECT_EQ(profile::WithValue("[a]\rx=1", QStringLiteral("b"), QStringLiteral("y"), "2"),
        QByteArray("[a]\rx=1\r\r[b]\ry=2\r"));
}

TEST_F(IniFileTest, WaitsForALockedFileButNotForEver)
{
    writeFile(path, "[s]\nk=1\n");
    // A flock belongs to the open file description, so a lock held through this separate open
    // blocks TIniFile even within the same process.
    int other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The holder lets go after a while: the write waits for it.
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::flock(other, LOCK_UN);
    });
    QElapsedTimer timer;
    timer.start();
    TIniFile(path).WriteString("s", "k", "2");
    // The lock is held for 300 ms, but the timer starts after the thread does, so slightly less is
    // accepted.
    EXPECT_GE(timer.elapsed(), 250);
    // Joined before the descriptor is closed and reused below, since the thread still unlocks
    // through it.
    holder.join();
    EXPECT_EQ(TIniFile(path).ReadString("s", "k", ""), QStringLiteral("2"));

    // A holder that never lets go (of the file now at the path: the write
    // replaced the one locked before): the write and the read give up after
    // the bounded wait, and the file stays as it was.
    ::close(other);
    other = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    timer.restart();
    EXPECT_THROW(TIniFile(path).WriteString("s", "k", "3"), EIniFileException);
    // The call must wait for nearly the whole LockWait before it gives up, yet not much longer;
    // the 2 s on top allow for a slow machine.
    EXPECT_GE(timer.elapsed(), profile::LockWait.count() - 50);
    EXPECT_LT(timer.elapsed(), profile::LockWait.count() + 2000);
    // A read respects the lock as well and reports an error instead of returning the default.
    EXPECT_THROW(TIniFile(path).ReadString("s", "k", ""), EIniFileException);
    ::close(other);
    EXPECT_EQ(readFile(path), QByteArray("[s]\nk=2\n"));
}

TEST_F(IniFileTest, AWriteRemovesTheTemporaryFileAKilledOneLeft)
{
    writeFile(path, "[s]\nk=1\n");
    // Near misses that must survive: a different ending, the temporary file of another ini file,
    // and a name without the leading dot. Only the fourth name, added in the loop, has the form of
    // this file's own temporaries.
    const QStringList others { ".KelvoConfig.ini.bak", ".key.dtu.Ab12Cd", "KelvoConfig.ini.Ab12Cd" };
    for (const QString &name : others + QStringList { ".KelvoConfig.ini.Ab12Cd" })
        writeFile(dir.filePath(name), "left");
    TIniFile(path).WriteString("s", "k", "2");
    QStringList expected = others + QStringList { "KelvoConfig.ini" };
    // Sorted because the directory listing below comes back in name order.
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}
