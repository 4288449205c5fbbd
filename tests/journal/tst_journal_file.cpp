// The embedded journal's files in a directory a group shares: whoever makes
// them, under whatever umask, every member of the group can go on writing
// them; one that a user may not write is named with the group to join.
#include "JournalTestCard.h"

#include "journal/CardJournal.h"
#include "journal/JournalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using TOutcome = TJournalReservation::TOutcome;

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Reserves and finishes card number on the journal at path under umask 077
// and, while the connection is open, returns the modes of the database file
// (the file the path leads to) and its side files.
std::vector<unsigned> issueAndLookAtModes(const QString &path, int32_t number, QString *error)
{
    const mode_t old = ::umask(077);
    std::vector<unsigned> modes;
    {
        TCardJournal journal(TCardJournal::EmbeddedConnectionString(path));
        const TJournalReservation r = journal.Reserve(TestCard(number, QStringLiteral("0%1").arg(number)));
        *error = r.Error + journal.Finish(r, 0);
        const QString file = QFileInfo(path).canonicalFilePath();
        for (const char *suffix : { "", "-wal", "-shm" })
            modes.push_back(statOf(file + QLatin1String(suffix)).st_mode & 07777);
    }
    ::umask(old);
    return modes;
}

// Runs body in a child as nobody with nogroup as its only group; its exit
// code (0 when body returned true).
template <typename Body> int asNobody(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        const group *nogroup = ::getgrnam("nogroup");
        if (!nobody || !nogroup || ::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0
            || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SharedJournalFile, DatabaseAndSideFilesAreTheGroupsUnderUmask077)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 02770), 0);
    const QString file = dir.filePath(QStringLiteral("journal.db"));
    QString error;
    EXPECT_EQ(issueAndLookAtModes(file, 1, &error), (std::vector<unsigned> { 0660, 0660, 0660 }));
    EXPECT_EQ(error, QString());
    EXPECT_EQ(statOf(file).st_gid, statOf(dir.path()).st_gid);
}

TEST(SharedJournalFile, AnotherMemberWritesWhatTheFirstMadeAndAnOutsiderIsToldWhichGroup)
{
    if (::geteuid() != 0 || !::getpwnam("nobody") || !::getgrnam("nogroup"))
        GTEST_SKIP() << "needs root and the user nobody with the group nogroup, to write as another user (sudo, or CI)";
    QTemporaryDir dir;
    const gid_t nogroup = ::getgrnam("nogroup")->gr_gid;
    const QByteArray path = QFile::encodeName(dir.path());
    ASSERT_EQ(::chown(path.constData(), 0, nogroup), 0);
    ASSERT_EQ(::chmod(path.constData(), 02770), 0);
    const QString file = dir.filePath(QStringLiteral("journal.db"));
    // The program reaches it through a link in its own directory, which
    // nobody may write.
    QTemporaryDir program;
    ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), 0755), 0);
    const QString link = program.filePath(QStringLiteral("journal.db"));
    ASSERT_TRUE(QFile::link(file, link));

    // The administrator's first use (cardtool --journal as root), then a
    // member of the group issues a card and another lists the journal.
    {
        TCardJournal journal(TCardJournal::EmbeddedConnectionString(link));
        EXPECT_TRUE(journal.Rows().empty());
    }
    EXPECT_EQ(statOf(file).st_mode & 07777, 0660u);
    EXPECT_EQ(asNobody([&] {
        QString error;
        const bool right
            = issueAndLookAtModes(link, 2, &error) == std::vector<unsigned> { 0660, 0660, 0660 } && error.isEmpty();
        if (!right)
            std::fprintf(stderr, "got: %s\n", error.toUtf8().constData());
        return right;
    }),
        0);
    {
        TCardJournal journal(TCardJournal::EmbeddedConnectionString(file));
        EXPECT_EQ(journal.Rows().size(), 1u);
    }

    // Outside the group: the box names the file and the group.
    ASSERT_EQ(::chown(path.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.constData(), 02775), 0);
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
    const QString expected
        = QStringLiteral("发卡记录无法写入，未写卡：无权写入 %1：请把登录用户加入组 %2，然后重新登录。")
              .arg(file, QString::fromLocal8Bit(::getgrgid(0)->gr_name));
    EXPECT_EQ(asNobody([&] {
        TCardJournal journal(TCardJournal::EmbeddedConnectionString(file));
        const TJournalReservation r = journal.Reserve(TestCard(3));
        if (r.Error != expected)
            std::fprintf(stderr, "got: %s\n", r.Error.toUtf8().constData());
        return r.Outcome == TOutcome::Failed && r.Error == expected;
    }),
        0)
        << expected.toStdString();
}

TEST(SharedJournalFile, OnlyAnSqliteConnectionStringNamesAFile)
{
    EXPECT_EQ(EmbeddedJournalFile(TCardJournal::EmbeddedConnectionString(QStringLiteral("/data/journal.db"))),
        QStringLiteral("/data/journal.db"));
    EXPECT_EQ(
        EmbeddedJournalFile(QStringLiteral("Driver={PostgreSQL Unicode};Server=db;Database=cards")), std::nullopt);
    EXPECT_EQ(EmbeddedJournalFile(QStringLiteral("Driver={SQLite3};Database=;")), std::nullopt);
}
