// cardtool's journal commands on a program directory of their own: the
// embedded journal beside it, or the one its KelvoConfig.ini names.
#include "JournalTestCard.h"

#include "journal/Journal.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CardToolJournal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // cardtool looks for the journal, and the module that connects to
        // it, beside itself.
        for (const char *file : { CARDTOOL_PATH, ICCRF_PATH, ODBC_MODULE_PATH }) {
            const QString from = QString::fromUtf8(file);
            ASSERT_TRUE(QFile::copy(from, m_dir.filePath(from.section(u'/', -1))));
        }
        QFile::setPermissions(m_dir.filePath(QStringLiteral("cardtool")), QFile::ReadOwner | QFile::ExeOwner);
    }

    void fill(const QString &file)
    {
        TCardJournal journal(TCardJournal::EmbeddedConnectionString(file));
        TJournalCard first = TestCard(258, QStringLiteral("11 11 11 11"));
        first.Station = QStringLiteral("=1+1");
        ASSERT_EQ(journal.Finish(journal.Reserve(first), 0), QString());
        ASSERT_EQ(journal.Finish(journal.Reserve(TestCard(259)), 3), QString());
        ASSERT_EQ(journal.Reserve(TestCard(258, QStringLiteral("22 22 22 22"))).Outcome,
            TJournalReservation::TOutcome::Taken);
        ASSERT_EQ(journal.Reserve(TestCard(260)).Outcome, TJournalReservation::TOutcome::Reserved);
    }

    int run(const QStringList &arguments)
    {
        QProcess process;
        process.start(m_dir.filePath(QStringLiteral("cardtool")), arguments);
        if (!process.waitForFinished(15000)) {
            process.kill();
            return -1;
        }
        m_out = process.readAllStandardOutput();
        m_err = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }

    QTemporaryDir m_dir;
    QByteArray m_out;
    QString m_err;
};

TEST_F(CardToolJournal, ListsNewestFirstAsATableOrCsvAndFindsACardNumber)
{
    fill(m_dir.filePath(QStringLiteral("journal.db")));
    ASSERT_EQ(run({ QStringLiteral("--journal") }), 0) << m_err.toStdString();
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("time (UTC)"));
    EXPECT_TRUE(lines[1].contains("00 01 04") && lines[1].contains("pending")) << lines[1].constData();
    EXPECT_TRUE(lines[2].contains("00 01 03") && lines[2].contains("failed")) << lines[2].constData();
    EXPECT_TRUE(lines[3].contains("11 11 11 11") && lines[3].contains("issued")) << lines[3].constData();

    ASSERT_EQ(run({ QStringLiteral("--journal"), QStringLiteral("--csv") }), 0) << m_err.toStdString();
    EXPECT_TRUE(m_out.startsWith("\xEF\xBB\xBFtime (UTC),"));
    EXPECT_EQ(m_out.count("\r\n"), 4);
    EXPECT_TRUE(m_out.contains(",'=1+1,"));

    ASSERT_EQ(run({ QStringLiteral("--journal-find"), QStringLiteral("00 01 02") }), 0) << m_err.toStdString();
    EXPECT_EQ(m_out.trimmed().split('\n').size(), 2);
    EXPECT_TRUE(m_out.contains("11 11 11 11"));
    ASSERT_EQ(run({ QStringLiteral("--journal-find"), QStringLiteral("0x102") }), 2);
    EXPECT_TRUE(m_err.contains(QStringLiteral("hex digits")));
}

TEST_F(CardToolJournal, ReadsTheJournalTheSettingsFileNamesAndSaysWhenItCannot)
{
    const QString elsewhere = m_dir.filePath(QStringLiteral("central.db"));
    fill(elsewhere);
    QFile ini(m_dir.filePath(QStringLiteral("KelvoConfig.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Journal]\r\nConnectionString=" + TCardJournal::EmbeddedConnectionString(elsewhere).toUtf8() + "\r\n");
    ini.close();
    ASSERT_EQ(run({ QStringLiteral("--journal-find"), QStringLiteral("103") }), 0) << m_err.toStdString();
    EXPECT_TRUE(m_out.contains("failed"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("journal.db"))));

    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Journal]\r\nConnectionString=Driver={No Such Driver};\r\n");
    ini.close();
    EXPECT_EQ(run({ QStringLiteral("--journal") }), 1);
    EXPECT_TRUE(m_err.contains(QStringLiteral("the journal cannot be read"))) << m_err.toStdString();

    // A journal that opens, but no module beside cardtool to reach the
    // driver manager with.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Journal]\r\nConnectionString=" + TCardJournal::EmbeddedConnectionString(elsewhere).toUtf8() + "\r\n");
    ini.close();
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("libvarnel_odbc.so"))));
    EXPECT_EQ(run({ QStringLiteral("--journal") }), 1);
    EXPECT_TRUE(m_err.contains(QStringLiteral("The ODBC driver manager could not be started."))) << m_err.toStdString();
}

} // namespace
