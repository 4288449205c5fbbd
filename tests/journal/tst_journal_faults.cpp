// The journal where it goes wrong, as the operator, the rows and the
// listings show it: a spreadsheet's formulas in the CSV, the table's columns,
// a replacement whose write the library refused, the flushes after a result
// committed without one, a full disk, a read-only journal, a file that is no
// database and side files the operator may not write.
//
// The test binary puts its own fsync and fdatasync in front of the C
// library's, for the SQLite library that the ODBC driver loads too.
#include "AsNobody.h"
#include "JournalTestCard.h"

#include "journal/CardJournal.h"
#include "journal/JournalListing.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <mutex>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<std::string> g_synced; // the files flushed, in order

void recordSync(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    std::lock_guard guard(g_lock);
    g_synced.emplace_back(n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("?"));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    recordSync(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
    recordSync(fd);
    return real(fd);
}

namespace {

using TOutcome = TJournalReservation::TOutcome;

QString connectionTo(const QString &file)
{
    return TCardJournal::EmbeddedConnectionString(file, 100);
}

// How often a file whose path ends in suffix was flushed since the count
// was last taken.
int flushesOf(const std::string &suffix)
{
    std::lock_guard guard(g_lock);
    int n = 0;
    for (const std::string &path : g_synced)
        n += path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    g_synced.clear();
    return n;
}

// A mount namespace of this process's own, for a small file system or a
// file made read-only; empty when there is one, else why not.
QString privateMounts()
{
    static const QString why = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace of its own (%1): run as root, or with CAP_SYS_ADMIN")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("the mounts cannot be made private: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }();
    return why;
}

// A mount, taken away again at the end of the test.
struct Mounted
{
    explicit Mounted(const QString &where)
        : Where(QFile::encodeName(where))
    {
    }
    ~Mounted()
    {
        if (Done)
            ::umount2(Where.constData(), MNT_DETACH);
    }
    QByteArray Where;
    bool Done = false;
};

const QString NotWritten = QStringLiteral("发卡记录无法写入，未写卡：");

// A cell that a spreadsheet would take for a formula is led by an
// apostrophe; a whole number, negative ones included, stays a number.
TEST(JournalCsv, CellsThatWouldBeFormulasStayTextAndNumbersStayNumbers)
{
    struct Case
    {
        QString station;
        QString cell;
    };
    const Case cases[] = {
        { QStringLiteral("-2+3"), QStringLiteral("'-2+3") },
        { QStringLiteral("-"), QStringLiteral("'-") },
        { QStringLiteral("--x"), QStringLiteral("'--x") },
        { QStringLiteral("-1e3"), QStringLiteral("'-1e3") },
        { QStringLiteral("=1+1"), QStringLiteral("'=1+1") },
        { QStringLiteral("+A1"), QStringLiteral("'+A1") },
        { QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)") },
        { QStringLiteral("-12"), QStringLiteral("-12") },
        { QStringLiteral("station-1"), QStringLiteral("station-1") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.station.toStdString());
        TJournalRow row;
        row.Card = TestCard(258);
        row.Card.Station = c.station;
        row.Status = QStringLiteral("failed");
        row.LibraryStatus = -3;
        const QString csv = QString::fromUtf8(JournalCsv({ row }));
        const QStringList lines = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << csv.toStdString();
        const QStringList cells = lines[1].split(u',');
        EXPECT_TRUE(cells.contains(c.cell)) << lines[1].toStdString();
        EXPECT_EQ(cells.last(), QStringLiteral("-3")) << "the library's status is a number";
    }
}

// The table that cardtool prints: every column starts where its header
// does, two blanks after the widest cell of the column before, and no line
// ends in blanks.
TEST(JournalTable, ColumnsLineUpTwoBlanksApartWithNoTrailingBlanks)
{
    TJournalRow shortRow, longRow;
    shortRow.Card = TestCard(1);
    shortRow.Card.Station = QStringLiteral("a");
    longRow.Card = TestCard(2);
    longRow.Card.Station = QStringLiteral("a-much-longer-station");
    for (TJournalRow *row : { &shortRow, &longRow }) {
        row->Time = QStringLiteral("2027-01-03T08:00:00.000001Z");
        row->Status = QStringLiteral("issued");
    }
    const QStringList lines = JournalTable({ shortRow, longRow }).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    const qsizetype station = shortRow.Time.size() + 2;
    const qsizetype operatorAt = station + longRow.Card.Station.size() + 2;
    const QString cells[][2] = { { QStringLiteral("station"), QStringLiteral("operator") },
        { shortRow.Card.Station, shortRow.Card.Operator }, { longRow.Card.Station, longRow.Card.Operator } };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_EQ(lines[i].mid(station, cells[i][0].size()), cells[i][0]);
        EXPECT_EQ(lines[i].mid(operatorAt, cells[i][1].size()), cells[i][1]);
        EXPECT_FALSE(lines[i].endsWith(u' '));
    }
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  issued")));
}

// A replacement whose write the card library refused gives the number back
// to the card set aside, whatever the library's (negative) code.
TEST(JournalResults, AReplacementTheLibraryRefusedGivesTheNumberBack)
{
    for (const int32_t code : { -1, -3, -4, -5, -9 }) {
        SCOPED_TRACE(code);
        QTemporaryDir dir;
        TCardJournal journal(connectionTo(dir.filePath(QStringLiteral("journal.db"))));
        ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(9)), 0), QString());
        const TJournalCard newCard = TestCard(9, QStringLiteral("44 44 44 44"));
        const TJournalReservation asked = journal.Reserve(newCard);
        ASSERT_EQ(asked.Outcome, TOutcome::Taken);
        const TJournalReservation replacing = journal.ReserveReplacing(newCard, asked.Holder);
        ASSERT_EQ(replacing.Outcome, TOutcome::Reserved) << replacing.Error.toStdString();
        EXPECT_EQ(journal.Finish(replacing, code), QString());

        const std::vector<TJournalRow> rows = journal.Rows(9);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].Status, QStringLiteral("failed"));
        EXPECT_EQ(rows[0].LibraryStatus, code);
        EXPECT_EQ(rows[1].Id, asked.Holder.Id);
        EXPECT_EQ(rows[1].Status, QStringLiteral("issued")) << "the first card lost its number";
        // The first card holds it again: a third card is asked about it.
        EXPECT_EQ(journal.Reserve(TestCard(9, QStringLiteral("55 55 55 55"))).Outcome, TOutcome::Taken);
    }
}

// A site's own trigger that refuses, with why, every change of a row's
// status that matches when; none when empty.
void refuse(TOdbcConnection &site, const QString &when, const QString &why = QStringLiteral("not now"))
{
    site.Execute(QStringLiteral("DROP TRIGGER IF EXISTS refusal"));
    if (!when.isEmpty())
        site.Execute(QStringLiteral("CREATE TRIGGER refusal BEFORE UPDATE OF status ON card_journal"
                                    " WHEN %1 BEGIN SELECT RAISE(ABORT, '%2'); END")
                .arg(when, why));
}

// A renumbering whose end nobody knows, when the database refuses part of
// what is recorded of it: the answer that gives the card its old number
// back, then the card's record that settles both rows. Nothing of a refused
// part is written, the other stations go on writing, and once the database
// takes it the card is recorded whole.
TEST(JournalResults, WhatTheDatabaseRefusesInPartIsNotWrittenAtAll)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.db"));
    const QString serial = QStringLiteral("66 66 66 66");
    TCardJournal journal(connectionTo(file));
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1, serial)), 0), QString());
    const TJournalReservation asked = journal.Reserve(TestCard(2, serial));
    ASSERT_EQ(asked.Outcome, TOutcome::Holds);
    const TJournalReservation renumbered = journal.ReserveReplacing(TestCard(2, serial), asked.Holder);
    ASSERT_EQ(renumbered.Outcome, TOutcome::Reserved) << renumbered.Error.toStdString();

    TOdbcConnection site;
    site.Open(connectionTo(file), 5);
    // Number 1's status and library status, then number 2's.
    auto rows = [&] {
        TCardJournal reader(connectionTo(file));
        QStringList out;
        for (const int32_t number : { 1, 2 }) {
            const TJournalRow row = reader.Rows(number).at(0);
            out << row.Status << (row.LibraryStatus ? QString::number(*row.LibraryStatus) : QStringLiteral("-"));
        }
        return out.join(u' ').toStdString();
    };
    int32_t nextCard = 3;
    auto othersWrite = [&] {
        TCardJournal otherStation(connectionTo(file));
        const TJournalReservation r
            = otherStation.Reserve(TestCard(nextCard, QStringLiteral("0%1 00 00 00").arg(nextCard)));
        ++nextCard;
        return r.Outcome == TOutcome::Reserved ? QString() : r.Error;
    };

    refuse(site, QStringLiteral("new.status = 'issued'"));
    EXPECT_TRUE(journal.FinishUnknown(renumbered, -5)
            .startsWith(QStringLiteral("发卡记录未能更新，该记录仍为待核对（pending）：")));
    EXPECT_EQ(rows(), "replaced 0 pending -");
    EXPECT_EQ(othersWrite(), QString());
    refuse(site, QString());
    ASSERT_EQ(journal.FinishUnknown(renumbered, -5), QString());
    EXPECT_EQ(rows(), "issued 0 pending -5");

    const TCardHolding holding { QStringLiteral("00 01"), 2 };
    refuse(site, QStringLiteral("new.status = 'replaced'"));
    EXPECT_THROW(journal.Resolve(serial, holding), EOdbcError);
    EXPECT_EQ(rows(), "issued 0 pending -5");
    EXPECT_EQ(othersWrite(), QString());
    refuse(site, QString());
    EXPECT_EQ(journal.Resolve(serial, holding), 2);
    EXPECT_EQ(rows(), "replaced 0 issued -5");
}

// A result the database refuses with a long message: the row stays
// pending, and the operator is told so with the driver's first hundred
// characters.
TEST(JournalResults, AResultTheDatabaseRefusesStaysPendingAndSaysWhyShortly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.db"));
    TCardJournal journal(connectionTo(file));
    const TJournalReservation r = journal.Reserve(TestCard(1));
    ASSERT_EQ(r.Outcome, TOutcome::Reserved) << r.Error.toStdString();

    const QString why = QStringLiteral("0123456789").repeated(20);
    TOdbcConnection site;
    site.Open(connectionTo(file), 5);
    refuse(site, QStringLiteral("1"), why);
    EXPECT_EQ(journal.Finish(r, 0),
        QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：数据库出错（%1…，HY000）")
            .arg((QStringLiteral("[SQLite]") + why).left(100)));
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("pending"));

    refuse(site, QString());
    EXPECT_EQ(journal.Finish(r, 0), QString());
    EXPECT_EQ(journal.Rows().at(0).Status, QStringLiteral("issued"));
}

// A result is committed without a flush of its own; the reservation after
// it, which proves a card write to come, is flushed again.
TEST(JournalResults, TheReservationAfterAResultIsFlushedAgain)
{
    QTemporaryDir dir;
    TCardJournal journal(connectionTo(dir.filePath(QStringLiteral("journal.db"))));
    const TJournalReservation first = journal.Reserve(TestCard(1));
    ASSERT_EQ(first.Outcome, TOutcome::Reserved) << first.Error.toStdString();
    ASSERT_GT(flushesOf("journal.db-wal"), 0) << "a reservation is on the disk before the card is written";
    ASSERT_EQ(journal.Finish(first, 0), QString());
    flushesOf("journal.db-wal");
    for (int32_t number : { 2, 3 }) {
        SCOPED_TRACE(number);
        const TJournalReservation next = journal.Reserve(TestCard(number, QStringLiteral("0%1 00 00 00").arg(number)));
        ASSERT_EQ(next.Outcome, TOutcome::Reserved) << next.Error.toStdString();
        EXPECT_GT(flushesOf("journal.db-wal"), 0) << "the reservation after a result was not flushed";
        ASSERT_EQ(journal.Finish(next, number == 2 ? 0 : -3), QString());
    }
}

// A full disk and a journal on a read-only file system refuse the card and
// say so in the operator's words.
TEST(JournalErrors, AFullDiskRefusesTheCardAndSaysSo)
{
    if (const QString why = privateMounts(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    Mounted disk(dir.path());
    ASSERT_EQ(::mount("varnel-journal-test", disk.Where.constData(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    disk.Done = true;
    TCardJournal journal(connectionTo(dir.filePath(QStringLiteral("journal.db"))));
    ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1)), 0), QString());

    // Whatever room is left goes to another file.
    const QByteArray filler = QFile::encodeName(dir.filePath(QStringLiteral("filler")));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) { }
    ::close(fd);

    const TJournalReservation r = journal.Reserve(TestCard(2, QStringLiteral("22 22 22 22")));
    EXPECT_EQ(r.Outcome, TOutcome::Failed);
    EXPECT_TRUE(r.Error.startsWith(NotWritten + QStringLiteral("磁盘已满（"))) << r.Error.toStdString();

    // Room again: the next card is recorded.
    ASSERT_EQ(::unlink(filler.constData()), 0);
    EXPECT_EQ(journal.Reserve(TestCard(2, QStringLiteral("22 22 22 22"))).Outcome, TOutcome::Reserved);
}

// A file that is no SQLite database is a database error, not a full disk
// nor a read-only journal, with the driver's own words.
TEST(JournalErrors, AFileThatIsNoDatabaseIsADatabaseError)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.db"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    TCardJournal journal(connectionTo(file));
    const TJournalReservation r = journal.Reserve(TestCard(1));
    EXPECT_EQ(r.Outcome, TOutcome::Failed);
    EXPECT_TRUE(r.Error.startsWith(NotWritten + QStringLiteral("数据库出错（"))) << r.Error.toStdString();
    EXPECT_TRUE(r.Error.contains(QLatin1String("file is not a database"))) << r.Error.toStdString();
}

TEST(JournalErrors, AReadOnlyJournalRefusesTheCardAndSaysSo)
{
    if (const QString why = privateMounts(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("journal.db"));
    {
        TCardJournal journal(connectionTo(file));
        ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1)), 0), QString());
    }
    // The file itself read-only, the folder beside it as it was.
    Mounted readOnly(file);
    ASSERT_EQ(::mount(readOnly.Where.constData(), readOnly.Where.constData(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    readOnly.Done = true;
    ASSERT_EQ(::mount(nullptr, readOnly.Where.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    TCardJournal journal(connectionTo(file));
    const TJournalReservation r = journal.Reserve(TestCard(2, QStringLiteral("22 22 22 22")));
    EXPECT_EQ(r.Outcome, TOutcome::Failed);
    EXPECT_TRUE(r.Error.startsWith(NotWritten + QStringLiteral("数据库文件不可写（"))) << r.Error.toStdString();
    EXPECT_EQ(journal.Rows().size(), 1u);
}

// A side file beside the journal that the operator may not write (one left
// by another user's station) is named before anything is tried, as the
// journal itself would be.
TEST(JournalErrors, ASideFileTheOperatorMayNotWriteIsNamed)
{
    if (::geteuid() != 0 || !::getpwnam("nobody") || !::getgrnam("nogroup"))
        GTEST_SKIP() << "needs root and the user nobody with the group nogroup, to write as another user (sudo, or CI)";
    for (const char *side : { "-wal", "-shm" }) {
        SCOPED_TRACE(side);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path());
        ASSERT_EQ(::chown(path.constData(), 0, ::getgrnam("nogroup")->gr_gid), 0);
        ASSERT_EQ(::chmod(path.constData(), 02770), 0);
        const QString file = dir.filePath(QStringLiteral("journal.db"));
        {
            TCardJournal journal(connectionTo(file));
            ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(1)), 0), QString());
        }
        const QString sideFile = file + QLatin1String(side);
        const int fd = ::open(QFile::encodeName(sideFile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::chmod(QFile::encodeName(sideFile).constData(), 0640), 0);

        const QString expected = NotWritten + QStringLiteral("无权写入 %1。").arg(sideFile);
        EXPECT_EQ(asNobody([&] {
            TCardJournal journal(connectionTo(file));
            const TJournalReservation r = journal.Reserve(TestCard(2, QStringLiteral("22 22 22 22")));
            if (r.Error != expected)
                std::fprintf(stderr, "got: %s\n", r.Error.toUtf8().constData());
            return r.Outcome == TOutcome::Failed && r.Error == expected;
        }),
            0)
            << expected.toStdString();
        ASSERT_EQ(::unlink(QFile::encodeName(sideFile).constData()), 0);
        TCardJournal journal(connectionTo(file));
        EXPECT_EQ(journal.Rows().size(), 1u) << "nothing was written";
    }
}

} // namespace
