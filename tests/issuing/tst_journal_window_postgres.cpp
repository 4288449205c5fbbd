// Card writes through the main window on a real PostgreSQL server that the
// test starts itself: the server stopped or frozen while cards are written.
#include "EventLoopProbe.h"
#include "JournalWindow.h"

#include "../journal/PostgresJournal.h"

namespace {

class PostgresWindow : public JournalWindowTest
{
};

TEST_F(PostgresWindow, TheServerStoppedMidRunWritesNoCardAndLosesNothing)
{
    REQUIRE_POSTGRES();
    JournalConfig.ConnectionString = cluster().ConnectionString();
    const QString issued = QStringLiteral("发管理卡成功！");
    // A card of its own for each number.
    ASSERT_EQ(write(QStringLiteral("00 00 01"), { 0, 0, 0, 1 }).at(0).Text, issued);

    cluster().Stop();
    const auto refused = write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 });
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(refused[0].Text.startsWith(QStringLiteral("发卡记录无法写入，未写卡：无法连接数据库（")))
        << refused[0].Text.toStdString();
    EXPECT_EQ(m_fake.Writes.size(), 1u);

    // The server back: the next press connects anew.
    ASSERT_TRUE(cluster().Start()) << cluster().Error().toStdString();
    ASSERT_EQ(write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 }).at(0).Text, issued);
    EXPECT_EQ(m_fake.Writes.size(), 2u);
    const std::vector<TJournalRow> all = rows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Card.CardNumber, 2);
    EXPECT_EQ(all[1].Card.CardNumber, 1);
    for (const TJournalRow &row : all)
        EXPECT_EQ(row.Status, QStringLiteral("issued"));

    // A server restarted between two cards: the dead connection is opened
    // anew without a word to the operator.
    cluster().Stop();
    ASSERT_TRUE(cluster().Start()) << cluster().Error().toStdString();
    const auto after = write(QStringLiteral("00 00 03"), { 0, 0, 0, 3 });
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Text, issued) << after[0].Text.toStdString();
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(PostgresWindow, AFrozenServerEndsWithinTheLimitWhileTheWindowRunsAndWritesNoCard)
{
    REQUIRE_POSTGRES();
    JournalConfig.ConnectionString = cluster().ConnectionString();
    const QString issued = QStringLiteral("发管理卡成功！");
    ASSERT_EQ(write(QStringLiteral("00 00 01"), { 0, 0, 0, 1 }).at(0).Text, issued);

    // Stopped with the station's connection open: no answer, no refusal.
    cluster().Freeze();
    EventLoopProbe probe;
    const auto refused = write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 });
    probe.Stop();
    probe.Print("PostgreSQL stopped (SIGSTOP) before the reservation");
    cluster().Thaw();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Text, QStringLiteral("发卡记录无法写入，未写卡：数据库5秒内没有应答"));
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_LE(probe.TotalMs(), JournalCallLimit.count() + 2000);
    EXPECT_LT(probe.LongestGapMs(), 1000);
    EXPECT_TRUE(probe.SawBusyCursor());

    // Running again: the next card goes through on a new connection, and
    // the abandoned call left no row behind.
    ASSERT_EQ(write(QStringLiteral("00 00 02"), { 0, 0, 0, 2 }).at(0).Text, issued);
    std::vector<std::string> live;
    for (const TJournalRow &row : rows())
        live.push_back(QStringLiteral("%1/%2").arg(row.Card.CardNumber).arg(row.Status).toStdString());
    EXPECT_EQ(live, (std::vector<std::string> { "2/issued", "1/issued" }));
    EXPECT_EQ(m_fake.Writes.size(), 2u);
}

TEST_F(PostgresWindow, AServerFrozenWhileTheCardIsWrittenLeavesItsRowPendingAndSaysSo)
{
    REQUIRE_POSTGRES();
    JournalConfig.ConnectionString = cluster().ConnectionString();
    m_fake.DuringWrite = [] { cluster().Freeze(); };
    EventLoopProbe probe;
    const auto boxes = write(QStringLiteral("00 00 05"), { 0, 0, 0, 5 });
    probe.Stop();
    probe.Print("PostgreSQL stopped (SIGSTOP) while the card was written");
    m_fake.DuringWrite = nullptr;
    cluster().Thaw();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].Text, QStringLiteral("发管理卡成功！"));
    EXPECT_EQ(boxes[1].Text, QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：数据库5秒内没有应答"));
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_LE(probe.TotalMs(), JournalCallLimit.count() + 2000);
    EXPECT_LT(probe.LongestGapMs(), 1000);
    // The result's statement was on its way when the server stopped: once
    // it runs again the row may have taken it. It is never lost or wrong.
    const std::vector<TJournalRow> after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].Status == QStringLiteral("pending") || after[0].Status == QStringLiteral("issued"))
        << after[0].Status.toStdString();
}

} // namespace
