/*
 * Exercises the settings store through WriteIniValue, ReadIniValue and LoadSystemConfig, on real
 * files in temporary directories. The fixture points AppPath at such a directory and collects the
 * store's error texts. While ActiveIniFile is empty the store uses KelvoConfig.ini under AppPath;
 * once it is set, reads and writes go to that file instead. FileSituations is table-driven: each
 * row builds a file layout, writes one value in this process or through an Operator, reads it back
 * and then inspects what is left on disk.
 */
#include "Operator.h"
#include "platform/core/SysUtils.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

// Gives each test an empty program directory and a fresh list of errors. AppPath, ActiveIniFile
// and the error reporter are globals shared with the code under test, so they are set again before
// every test.
class SettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Error texts in the order they were reported. Tests compare the whole list, so an extra or
    // repeated message fails them too.
    std::vector<QString> errors;
    QString config() const { return dir.filePath(QStringLiteral("KelvoConfig.ini")); }
    // The store does not turn to this file by itself; a test has to put the path into
    // ActiveIniFile.
    QString keyFile() const { return dir.filePath(QStringLiteral("key.dtu")); }

    void SetUp() override
    {
        // Needed each time, because ProgramInTheRootDirectory leaves "/" here.
        AppPath = dir.path();
        ActiveIniFile.clear();
        SetIniErrorReporter([this](const QString &text) { errors.push_back(text); });
    }
    void TearDown() override
    {
        // The reporter holds a pointer to this fixture, which is destroyed after the test, so it
        // must be removed first.
        SetIniErrorReporter({});
        ActiveIniFile.clear();
    }
    // ASSERT_TRUE needs a function returning void, and its failure leaves only this helper: the
    // calling test carries on.
    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
};

} // namespace

TEST_F(SettingsTest, IntegerValuesFollowTheNumberRules)
{
    // Hexadecimal is accepted with either prefix, "0x02" or "$0A", and a leading blank is skipped.
    // Text that is no number reads as 0.
    const std::pair<QByteArray, int32_t> cases[]
        = { { "0x02", 2 }, { "two", 0 }, { "", 0 }, { " 3", 3 }, { "$0A", 10 } };
    for (const auto &[stored, value] : cases) {
        write(config(), "[communication]\nCommPort=" + stored + "\n");
        EXPECT_EQ(VarToInt(ReadIniValue(ivkInteger, "communication", "CommPort")), value) << stored.toStdString();
    }
    // A value that cannot be parsed is not a read error: it gives the default without a message.
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, EachKindRoundTripsAndMissingKeysGiveDefaults)
{
    EXPECT_TRUE(WriteIniValue(ivkText, "s", "t", QStringLiteral("文本")));
    // The kind decides the conversion: text is accepted for an integer and comes back below as an
    // int32_t.
    EXPECT_TRUE(WriteIniValue(ivkInteger, "s", "i", QStringLiteral("-42")));
    EXPECT_TRUE(WriteIniValue(ivkFloat, "s", "f", 2.25));
    EXPECT_TRUE(WriteIniValue(ivkBoolean, "s", "b", true));
    // Carries both a date and a time of day, so the kinds can be told apart. Value counts days,
    // with the time as the fraction: 13:45:30 is 49530 / 86400, about 0.573.
    const TDateTime when = DateTimeFromQt(QDateTime(QDate(2026, 12, 31), QTime(13, 45, 30)));
    EXPECT_TRUE(WriteIniValue(ivkDate, "s", "d", when));
    EXPECT_TRUE(WriteIniValue(ivkDateTime, "s", "dt", when));
    EXPECT_TRUE(WriteIniValue(ivkTime, "s", "tm", when));

    EXPECT_EQ(ReadIniValue(ivkText, "s", "t"), TVariant(QStringLiteral("文本")));
    EXPECT_EQ(ReadIniValue(ivkInteger, "s", "i"), TVariant(int32_t(-42)));
    EXPECT_EQ(ReadIniValue(ivkFloat, "s", "f"), TVariant(2.25));
    EXPECT_EQ(ReadIniValue(ivkBoolean, "s", "b"), TVariant(true));
    // The date kind drops the time, which leaves the whole days.
    EXPECT_EQ(std::get<TDateTime>(ReadIniValue(ivkDate, "s", "d")).Value, std::floor(when.Value));
    // The tolerance of 1e-6 day is about 0.09 seconds, so a lost second would show.
    EXPECT_NEAR(std::get<TDateTime>(ReadIniValue(ivkDateTime, "s", "dt")).Value, when.Value, 1e-6);
    EXPECT_NEAR(std::get<TDateTime>(ReadIniValue(ivkTime, "s", "tm")).Value, when.Value - std::floor(when.Value), 1e-6);

    EXPECT_EQ(ReadIniValue(ivkText, "s", "none"), TVariant(QString()));
    EXPECT_EQ(ReadIniValue(ivkInteger, "s", "none"), TVariant(int32_t(0)));
    EXPECT_EQ(ReadIniValue(ivkFloat, "s", "none"), TVariant(0.0));
    EXPECT_EQ(ReadIniValue(ivkBoolean, "s", "none"), TVariant(false));
    const double now = Now().Value;
    // A missing date gives the current moment with its time of day, not midnight as a stored date
    // does. The tolerance of 1e-3 day is about 86 seconds.
    EXPECT_NEAR(std::get<TDateTime>(ReadIniValue(ivkDate, "s", "none")).Value, now, 1e-3);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, UnknownKindDoesNothingSilently)
{
    EXPECT_FALSE(WriteIniValue(7, "communication", "CommPort", int32_t(1)));
    // The kind is rejected before the store creates a file.
    EXPECT_FALSE(QFile::exists(config()));
    EXPECT_TRUE(VarIsEmpty(ReadIniValue(7, "communication", "CommPort")));
    EXPECT_EQ(VarToInt(ReadIniValue(-1, "communication", "CommPort")), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, FailuresShowTheirMessageAndReturnEmptyOrFalse)
{
    write(config(), "[communication]\nCommPort=1\n");
    // Only the file is made read-only. Its directory still lets a new file be renamed over it, so
    // the store has to respect the permission of the file itself.
    QFile::setPermissions(config(), QFileDevice::ReadOwner);
    EXPECT_FALSE(WriteIniValue(ivkInteger, "communication", "CommPort", int32_t(2)));
    // Writing is stricter than reading: "two" is refused here, while a stored "two" reads as 0.
    EXPECT_FALSE(WriteIniValue(ivkInteger, "communication", "CommPort", QStringLiteral("two"))); // no conversion
    QFile::setPermissions(config(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(errors, (std::vector<QString> { "Write ini file error!", "Write ini file error!" }));
    // Neither refused write may have changed the stored value.
    EXPECT_EQ(VarToInt(ReadIniValue(ivkInteger, "communication", "CommPort")), 1);

    errors.clear();
    ActiveIniFile = dir.path(); // a directory cannot be read as a file
    // A failed read gives an empty variant, which callers can tell from the 0 of a missing key.
    EXPECT_TRUE(VarIsEmpty(ReadIniValue(ivkInteger, "communication", "CommPort")));
    EXPECT_EQ(errors, std::vector<QString> { "Read ini file error!" });
}

namespace {

// Follows symbolic links. When the call fails the result stays zeroed, so an st_ino of 0 means
// that there was no file.
struct stat statOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A file that cannot be opened looks the same as an empty one, so compare the result with
// non-empty text.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Temporary files of the store (".<name>.XXXXXX") anywhere under dir.
QStringList temporariesUnder(const QString &dir)
{
    // Matches, for example, ".key.dtu.a1B2c3": a leading dot, the name, a dot and six letters or
    // digits.
    static const QRegularExpression name(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
    QStringList found;
    // Hidden is needed because these names start with a dot.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (name.match(QFileInfo(it.next()).fileName()).hasMatch())
            found << it.filePath();
    return found;
}

// The mode is set in a second step because the umask would take bits away from a mode given at
// creation.
void mkdirMode(const QString &path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// An id of -1 leaves that owner or group as it is, and with both at -1 chown is not called. Giving
// a file to another user needs root.
void writeMode(const QString &path, const QByteArray &data, mode_t mode, uid_t uid = -1, gid_t gid = -1)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    if (uid != uid_t(-1) || gid != gid_t(-1)) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
    }
}

const QByteArray keyFileText = "[CUSTOMERINF]\r\nSECNUM=3\r\n";
// What the key file must hold after the write: the old text byte for byte, then a blank line and
// the new section with the same CRLF line ends.
const QByteArray withValue = keyFileText + "\r\n[s]\r\nk=v1\r\n";

} // namespace

// Each situation a settings or key file can be found in, written through the
// store ([s] k=v1) by the program itself or by an operator without
// privileges, then read back.
TEST_F(SettingsTest, FileSituations)
{
    Operator op;
    QString why;
    if (!op.Prepare(QStringLiteral("ini_writer"), &why))
        GTEST_SKIP() << why.toStdString();
    // What the operator cannot change: a directory of root's as root runs
    // the tests, else the user's own made read-only.
    const mode_t lockedDir = Operator::IsRoot() ? 0755 : 0555;

    // One row of the table. setUp builds the layout under an empty row directory that already
    // contains prog, and check looks at the result after the write and the read.
    struct Situation
    {
        const char *name;
        bool byOperator; // written by the unprivileged helper
        bool needsRoot; // sets up a file of another user
        std::function<QString(const QString &dir)> setUp; // gives the path written
        // Whether the write and the read back should succeed. If false, both must fail with their
        // messages, within a second in all.
        bool writes;
        std::function<void(const QString &dir, const QString &path)> check;
        // Applies only to writes made in this process; rows written by the operator ignore it.
        mode_t umaskDuring = 022;
    };
    const Situation situations[] = {
        { "symlink to a key file shared from elsewhere", false, false,
            [](const QString &d) {
                mkdirMode(d + "/shared", 0755);
                writeMode(d + "/shared/key.dtu", keyFileText, 0644);
                // A relative target is resolved from the link's own directory, prog, hence the
                // "..".
                QFile::link("../shared/key.dtu", d + "/prog/key.dtu");
                return d + "/prog/key.dtu";
            },
            true,
            [](const QString &d, const QString &path) {
                // Renaming a new file over the link would leave a plain file here and the shared
                // file unchanged.
                EXPECT_TRUE(QFileInfo(path).isSymLink());
                EXPECT_EQ(contentOf(d + "/shared/key.dtu"), withValue);
            } },
        { "dangling symlink", false, false,
            [](const QString &d) {
                mkdirMode(d + "/shared", 0755);
                // The target does not exist yet: the write has to create it in shared and keep the
                // link.
                QFile::link("../shared/KelvoConfig.ini", d + "/prog/KelvoConfig.ini");
                return d + "/prog/KelvoConfig.ini";
            },
            true,
            [](const QString &d, const QString &path) {
                EXPECT_TRUE(QFileInfo(path).isSymLink());
                // In a new file the section comes first, without the blank line that separates it
                // from earlier text.
                EXPECT_EQ(contentOf(d + "/shared/KelvoConfig.ini"), "[s]\r\nk=v1\r\n");
            } },
        { "hard link", false, false,
            [](const QString &d) {
                writeMode(d + "/prog/key.dtu", keyFileText, 0644);
                ::link(QFile::encodeName(d + "/prog/key.dtu").constData(),
                    QFile::encodeName(d + "/prog/other.dtu").constData());
                return d + "/prog/key.dtu";
            },
            true,
            [](const QString &d, const QString &path) {
                // A file renamed into place would have a link count of 1, and other.dtu would keep
                // the old text.
                EXPECT_EQ(statOf(path).st_nlink, 2u);
                EXPECT_EQ(contentOf(d + "/prog/other.dtu"), withValue);
            } },
        { "file of another user, written by root", false, true,
            [&](const QString &d) {
                writeMode(d + "/prog/key.dtu", keyFileText, 0640, op.Uid, op.Gid);
                return d + "/prog/key.dtu";
            },
            true,
            [&](const QString &, const QString &path) {
                // Root could easily leave a file of its own here, which the operator might then be
                // unable to use, so owner, group and mode must all survive.
                const struct stat st = statOf(path);
                EXPECT_EQ(st.st_uid, op.Uid);
                EXPECT_EQ(st.st_gid, op.Gid);
                // The mask removes the file type and keeps the permission, set-id and sticky bits.
                EXPECT_EQ(st.st_mode & 07777, 0640u);
            } },
        { "new file under umask 077", false, false, [](const QString &d) { return d + "/prog/KelvoConfig.ini"; }, true,
            [](const QString &, const QString &path) { EXPECT_EQ(statOf(path).st_mode & 07777, 0600u); }, 077 },
        { "new file under umask 002", false, false, [](const QString &d) { return d + "/prog/KelvoConfig.ini"; }, true,
            [](const QString &, const QString &path) { EXPECT_EQ(statOf(path).st_mode & 07777, 0664u); }, 002 },
        { "FIFO", false, false,
            [](const QString &d) {
                ::mkfifo(QFile::encodeName(d + "/prog/KelvoConfig.ini").constData(), 0666);
                // Opening a FIFO can block until the other end is opened, which the time limit
                // below would reveal.
                return d + "/prog/KelvoConfig.ini";
            },
            false, [](const QString &, const QString &path) { EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode)); } },
        { "symlink to a device", false, false,
            [](const QString &d) {
                // Reading this device never reaches an end, so the store must refuse it without
                // trying to read it whole.
                QFile::link("/dev/zero", d + "/prog/key.dtu");
                return d + "/prog/key.dtu";
            },
            false, [](const QString &, const QString &) {} },
        { "file larger than the limit", false, false,
            [](const QString &d) {
                writeMode(d + "/prog/KelvoConfig.ini", "[s]\r\nk=v0\r\n", 0644);
                // The file begins with a valid setting and is then extended to 5 MiB, so its size
                // is the only thing against it.
                QFile::resize(d + "/prog/KelvoConfig.ini", 5 * 1024 * 1024);
                return d + "/prog/KelvoConfig.ini";
            },
            false, [](const QString &, const QString &path) { EXPECT_EQ(QFileInfo(path).size(), 5 * 1024 * 1024); } },
        { "directory", false, false,
            [](const QString &d) {
                mkdirMode(d + "/prog/KelvoConfig.ini", 0755);
                return d + "/prog/KelvoConfig.ini";
            },
            false, [](const QString &, const QString &) {} },
        { "installed: locked directories, group-writable shared key file, operator writes", true, false,
            [&](const QString &d) {
                mkdirMode(d + "/shared", 0755);
                // The group is what admits the operator when the tests run as root: the owner
                // stays the same and 0664 lets op.Gid write.
                writeMode(d + "/shared/key.dtu", keyFileText, 0664, -1, op.Gid);
                // The link is made before the directories are locked, since without root a 0555
                // directory takes no new entries.
                QFile::link("../shared/key.dtu", d + "/prog/key.dtu");
                ::chmod(QFile::encodeName(d + "/shared").constData(), lockedDir);
                ::chmod(QFile::encodeName(d + "/prog").constData(), lockedDir);
                return d + "/prog/key.dtu";
            },
            true,
            [&](const QString &d, const QString &path) {
                EXPECT_TRUE(QFileInfo(path).isSymLink());
                const struct stat st = statOf(d + "/shared/key.dtu");
                EXPECT_EQ(st.st_uid, ::geteuid());
                EXPECT_EQ(st.st_gid, op.Gid);
                EXPECT_EQ(st.st_mode & 07777, 0664u);
                EXPECT_EQ(contentOf(d + "/shared/key.dtu"), withValue);
            } },
        { "writable directory, file of another user, operator writes", true, true,
            [&](const QString &d) {
                ::chmod(QFile::encodeName(d + "/prog").constData(), 0777);
                // The operator can write this file through its group and could also replace it in
                // the open directory, but the replacement would belong to the operator.
                writeMode(d + "/prog/key.dtu", keyFileText, 0664, 0, op.Gid);
                return d + "/prog/key.dtu";
            },
            true,
            [&](const QString &, const QString &path) {
                const struct stat st = statOf(path);
                // Still root's, which shows that the file was rewritten and not replaced.
                EXPECT_EQ(st.st_uid, 0u);
                EXPECT_EQ(st.st_gid, op.Gid);
                EXPECT_EQ(st.st_mode & 07777, 0664u);
            } },
    };

    // Rows that need root are noted here and passed over, so the others still run; the test
    // reports them as skipped at the end.
    QStringList skipped;
    for (const Situation &s : situations) {
        SCOPED_TRACE(s.name);
        if (s.needsRoot && !Operator::IsRoot()) {
            skipped << QString::fromLatin1(s.name);
            continue;
        }
        QTemporaryDir row;
        // QTemporaryDir makes its directory for the owner alone, and the operator has to pass
        // through it.
        ASSERT_EQ(::chmod(QFile::encodeName(row.path()).constData(), 0755), 0);
        mkdirMode(row.path() + "/prog", 0755);
        const QString path = s.setUp(row.path());
        // For a dangling link or a missing file the canonical path is empty, so st_ino stays 0 and
        // the inode check below is left out.
        const struct stat before = statOf(QFileInfo(path).canonicalFilePath());
        errors.clear();

        QElapsedTimer timer;
        timer.start();
        bool written;
        if (s.byOperator) {
            QByteArray output;
            // The helper gets first = 1 and count = 1 and no prefix, so it writes the same k=v1 as
            // the branch below.
            written = op.Run({ path, QStringLiteral("1"), QStringLiteral("1") }, &output) == 0;
            EXPECT_EQ(written, s.writes) << output.toStdString();
        } else {
            ActiveIniFile = path;
            // The umask belongs to the whole process, so it is put back right after the write,
            // before any other file is created.
            const mode_t oldMask = ::umask(s.umaskDuring);
            written = WriteIniValue(ivkText, "s", "k", QStringLiteral("v1"));
            ::umask(oldMask);
        }
        EXPECT_EQ(written, s.writes);
        // Set for the operator's rows as well: their write took place in another process, but the
        // read is always done here.
        ActiveIniFile = path;
        const TVariant value = ReadIniValue(ivkText, "s", "k");
        if (s.writes) {
            EXPECT_EQ(value, TVariant(QStringLiteral("v1")));
            EXPECT_TRUE(errors.empty());
            // Only the operator's rows require the same inode: one has no directory it can write
            // to, the other would change the owner by replacing the file.
            if (before.st_ino != 0 && s.byOperator) { // rewritten in place
                EXPECT_EQ(statOf(QFileInfo(path).canonicalFilePath()).st_ino, before.st_ino);
            }
        } else {
            EXPECT_TRUE(VarIsEmpty(value));
            // Both messages come from this process. An operator row with writes = false would not
            // fit, because the helper's write error would not reach this list.
            EXPECT_EQ(errors, (std::vector<QString> { "Write ini file error!", "Read ini file error!" }));
            EXPECT_LT(timer.elapsed(), 1000);
        }
        // Runs before the modes are restored, so it sees the layout as the write left it.
        s.check(row.path(), path);
        // Searches the whole row, shared included: neither a finished nor a refused write may
        // leave a temporary file.
        EXPECT_EQ(temporariesUnder(row.path()), QStringList());
        // Make the row removable again.
        ::chmod(QFile::encodeName(row.path() + "/prog").constData(), 0755);
        ::chmod(QFile::encodeName(row.path() + "/shared").constData(), 0755);
    }
    ActiveIniFile.clear();
    if (!skipped.isEmpty())
        GTEST_SKIP() << "needs root (sudo) to set up files of another user: " << skipped.join("; ").toStdString();
}

TEST_F(SettingsTest, OnceTheKeyFileIsActiveReadsAndWritesGoThere)
{
    write(config(), "[communication]\nCommPort=1\n");
    EXPECT_EQ(SettingsFileName(), config());
    ActiveIniFile = keyFile();
    // The key file does not exist yet, so this write creates it, and KelvoConfig.ini keeps its 1.
    EXPECT_TRUE(WriteIniValue(ivkInteger, "communication", "CommPort", int32_t(2)));
    EXPECT_EQ(VarToInt(ReadIniValue(ivkInteger, "communication", "CommPort")), 2);

    // The next start reads the old value from KelvoConfig.ini.
    ActiveIniFile.clear();
    LoadSystemConfig();
    EXPECT_EQ(ReaderInfo.CommPort.load(), 1);
}

TEST_F(SettingsTest, LoadSystemConfigReadsTheSixKeys)
{
    write(config(),
        "[communication]\r\nReaderType=3\r\nCardtype=M1\r\nCommPort=0x02\r\nbaund=115200\r\n"
        "[SysConfig]\r\nBEEPOK=20\r\nBEEPERR=30\r\n");
    // A recognisable value, so that the check below can tell an untouched handle from one reset to
    // 0.
    ReaderInfo.ReaderHandle = 5;
    LoadSystemConfig();
    EXPECT_EQ(ReaderInfo.ReaderType, 3);
    EXPECT_EQ(ReaderInfo.CardType, QStringLiteral("M1"));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);
    EXPECT_EQ(ReaderInfo.Baud, 115200);
    EXPECT_EQ(BeepOk, 20);
    EXPECT_EQ(BeepErr, 30);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 5); // not touched

    // No "communication" section and a BEEPERR that is no number: zeros, and start-up goes on.
    write(config(), "[SysConfig]\nBEEPERR=loud\n");
    // The first load left each of the six settings non-zero or non-empty, so the checks below
    // prove that defaults overwrite old values.
    LoadSystemConfig();
    EXPECT_EQ(ReaderInfo.CommPort.load(), 0);
    EXPECT_EQ(ReaderInfo.Baud, 0);
    EXPECT_EQ(ReaderInfo.ReaderType, 0);
    EXPECT_EQ(ReaderInfo.CardType, QString());
    EXPECT_EQ(BeepOk, 0);
    EXPECT_EQ(BeepErr, 0);
    EXPECT_TRUE(errors.empty());
    // ReaderInfo is global and the fixture does not reset it, so the marker is removed by hand.
    ReaderInfo.ReaderHandle = 0;
}

TEST_F(SettingsTest, ProgramInTheRootDirectory)
{
    // The directory already ends in a slash, and joining the file name must not add a second one.
    AppPath = QStringLiteral("/");
    EXPECT_EQ(SettingsFileName(), QStringLiteral("/KelvoConfig.ini"));
}
