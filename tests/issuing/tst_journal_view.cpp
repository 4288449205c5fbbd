// The journal in the window, on the embedded file and on a PostgreSQL server
// the test starts itself: the order newest first across pages, the filters,
// the export, and a journal that cannot be read.
#include "../journal/JournalTestCard.h"

#include "issuing/JournalView.h"
#include "journal/Journal.h"
#include "journal/JournalListing.h"
#include "tests/fixtures/PgCluster.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

namespace {

// Rows enough for three pages; three rows share each time, so that the
// pages must part rows of the same time by their id.
constexpr int RowCount = 2 * TJournalModel::PageSize + 50;

QString timeOf(int i)
{
    return QDateTime(QDate(2026, 3, 4), QTime(5, 0), QTimeZone::utc())
        .addSecs(i / 3)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z"));
}

QString serialOf(int i)
{
    return HexByteText(std::array<uint8_t, 4> { 0xDE, 0xAD, uint8_t(i >> 8), uint8_t(i) }.data(), 4);
}

// The journal with RowCount rows in one transaction, row i card number
// 1000 + i, written at timeOf(i), the card serial DE AD <i>.
void fill(const QString &connectionString)
{
    TOdbcConnection db;
    db.Open(connectionString, 5);
    MigrateJournal(db, JournalDbms(db.DbmsName())); // the owner makes the table
    db.BeginTransaction();
    TOdbcStatement insert = db.Prepare(JournalInsert(JournalSchemaVersion));
    TJournalRow row;
    row.Card = TestCard(0);
    for (int i = 0; i < RowCount; ++i) {
        row.Id = QStringLiteral("id-%1").arg(i, 5, 10, QLatin1Char('0'));
        row.Time = timeOf(i);
        row.Card.Serial = serialOf(i);
        row.Card.CardNumber = 1000 + i;
        row.Status = i % 10 == 0 ? QStringLiteral("failed") : QStringLiteral("issued");
        row.LibraryStatus = i % 10 == 0 ? 3 : 0;
        BindJournalRow(insert, JournalSchemaVersion, row);
        insert.Execute();
    }
    db.Commit();
}

TJournalFilter filterOf(std::optional<int32_t> number, const QString &digits)
{
    TJournalFilter filter;
    filter.CardNumber = number;
    filter.SerialDigits = digits;
    return filter;
}

// Sets the filter and waits for its first page, then for its count.
void show(TJournalModel &model, const TJournalFilter &filter)
{
    QSignalSpy loaded(&model, &TJournalModel::PageLoaded);
    QSignalSpy counted(&model, &TJournalModel::Counted);
    model.SetFilter(filter);
    ASSERT_TRUE(counted.wait(15000));
    ASSERT_EQ(loaded.size(), 1);
}

// Fetches page after page as a view scrolled to the end would.
void fetchAll(TJournalModel &model)
{
    while (model.canFetchMore(QModelIndex())) {
        QSignalSpy loaded(&model, &TJournalModel::PageLoaded);
        model.fetchMore(QModelIndex());
        ASSERT_TRUE(loaded.wait(15000));
    }
}

QString localTime(int i)
{
    return QDateTime::fromString(timeOf(i), Qt::ISODateWithMs)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString cell(const TJournalModel &model, int row, int column)
{
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// The checks that both databases must pass.
void checkOrderFilterAndExport(const QString &connectionString, const QString &dir)
{
    fill(connectionString);
    TJournalModel model(connectionString, nullptr);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("时间"));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("卡号"));
    // The rows are counted from 1.
    EXPECT_EQ(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toInt(), 1);

    // Newest first, a page at a time, every row once.
    show(model, {});
    EXPECT_EQ(model.rowCount(), TJournalModel::PageSize);
    EXPECT_EQ(model.Total(), RowCount);
    EXPECT_EQ(cell(model, 0, 0), localTime(RowCount - 1));
    EXPECT_FALSE(model.CanFetchNewer()) << "the newest row is held: no newer page";
    fetchAll(model);
    ASSERT_EQ(model.rowCount(), RowCount);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    std::set<QString> serials;
    for (int row = 0; row < RowCount; ++row) {
        if (row > 0) {
            EXPECT_GE(cell(model, row - 1, 0), cell(model, row, 0)) << row;
        }
        serials.insert(cell(model, row, 4));
    }
    EXPECT_EQ(serials.size(), size_t(RowCount));
    EXPECT_EQ(cell(model, RowCount - 1, 13), QStringLiteral("写卡失败")); // row 0
    EXPECT_EQ(cell(model, RowCount - 2, 13), QStringLiteral("已发卡"));

    // From the oldest end at once, then page by page up to the newest: the
    // same rows in the same order.
    std::vector<QString> times;
    for (int row = 0; row < RowCount; ++row)
        times.push_back(cell(model, row, 0) + cell(model, row, 4));
    show(model, {});
    {
        QSignalSpy loaded(&model, &TJournalModel::PageLoaded);
        model.ShowOldest();
        ASSERT_TRUE(loaded.wait(15000));
    }
    EXPECT_EQ(model.rowCount(), TJournalModel::PageSize);
    EXPECT_TRUE(model.AtOldest());
    EXPECT_FALSE(model.AtNewest());
    EXPECT_EQ(cell(model, model.rowCount() - 1, 0), localTime(0));
    while (model.CanFetchNewer()) {
        QSignalSpy loaded(&model, &TJournalModel::PageLoaded);
        model.FetchNewer();
        ASSERT_TRUE(loaded.wait(15000));
    }
    ASSERT_EQ(model.rowCount(), RowCount);
    EXPECT_TRUE(model.AtNewest());
    for (int row = 0; row < RowCount; ++row)
        ASSERT_EQ(cell(model, row, 0) + cell(model, row, 4), times[size_t(row)]) << row;
    {
        QSignalSpy loaded(&model, &TJournalModel::PageLoaded);
        model.ShowOldest(); // the oldest row is held: nothing to read
        model.ShowNewest();
        EXPECT_FALSE(loaded.wait(200));
    }

    // By card number, by some digits of the serial, by both.
    show(model, filterOf(1000 + 7, QString()));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(cell(model, 0, 4), serialOf(7));
    EXPECT_EQ(cell(model, 0, 8), QStringLiteral("1007"));
    show(model, filterOf(std::nullopt, QStringLiteral("D01"))); // DE AD 01 xx, across the blank
    fetchAll(model);
    EXPECT_EQ(model.Total(), RowCount - 256);
    EXPECT_EQ(model.rowCount(), RowCount - 256);
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_TRUE(cell(model, row, 4).startsWith(QStringLiteral("DE AD 01 "))) << row;
    // Fewer digits than a trigram, and digits found nowhere.
    show(model, filterOf(std::nullopt, QStringLiteral("AD")));
    EXPECT_EQ(model.Total(), RowCount);
    show(model, filterOf(std::nullopt, QStringLiteral("ADDE")));
    EXPECT_EQ(model.Total(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    show(model, filterOf(1000 + 1, QStringLiteral("DEAD0001")));
    EXPECT_EQ(model.rowCount(), 1);
    show(model, filterOf(1000 + 2, QStringLiteral("DEAD0001")));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.Total(), 0);

    // The export is the window's CSV of the rows the filter admits.
    TCardJournal journal(connectionString);
    for (const std::optional<int32_t> number : { std::optional<int32_t>(), std::optional<int32_t>(1000 + 9) }) {
        show(model, filterOf(number, QString()));
        const QString file = dir + QStringLiteral("/export.csv");
        QSignalSpy exported(&model, &TJournalModel::Exported);
        model.Export(file);
        ASSERT_TRUE(exported.wait(15000));
        EXPECT_TRUE(exported[0][0].toBool()) << exported[0][1].toString().toStdString();
        QFile csv(file);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        EXPECT_EQ(csv.readAll(), JournalViewCsv(journal.Rows(number)));
    }
}

TEST(JournalView, OrderFilterAndExportOnTheEmbeddedJournal)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    checkOrderFilterAndExport(
        TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db"))), dir.path());
}

TEST(JournalView, OrderFilterAndExportOnPostgres)
{
    PgCluster pg;
    if (!pg.Start())
        GTEST_SKIP() << pg.Error().toStdString();
    try {
        TOdbcConnection db;
        db.Open(pg.ConnectionString(), 5);
    } catch (const EOdbcError &e) {
        GTEST_SKIP() << "the PostgreSQL ODBC driver does not connect (install odbc-postgresql): "
                     << e.Message.toStdString();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    checkOrderFilterAndExport(pg.ConnectionString(), dir.path());
    pg.Stop();
}

TEST(JournalView, TheWindowFiltersAsTypedAndSaysWhatIsWrongOrUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString connection = TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db")));
    fill(connection);
    // Not shown: painting the table would start Qt's own fill threads,
    // which ThreadSanitizer cannot follow (see CMakeLists.txt).
    TFrmJournal window(connection, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(window.Model()->rowCount(), TJournalModel::PageSize, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(window.StatusLabel->text(), QStringLiteral("共 450 条记录，已显示 200 条"), 15000);

    // The columns as wide as what they show, the time with its seconds.
    const QString time = window.Model()->data(window.Model()->index(0, 0), Qt::DisplayRole).toString();
    EXPECT_GE(window.Table->columnWidth(0), window.Table->fontMetrics().horizontalAdvance(time));

    // Ctrl+End: the oldest row at once, current; Ctrl+Home: the newest.
    QTest::keyClick(window.Table, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window.Table->currentIndex().row(), TJournalModel::PageSize - 1, 15000);
    EXPECT_TRUE(window.Model()->AtOldest());
    EXPECT_EQ(window.Model()->rowCount(), TJournalModel::PageSize);
    EXPECT_EQ(window.Table->currentIndex().data().toString(), localTime(0));
    // Ctrl with any other key (the copy) leaves the list where it is.
    QTest::keyClick(window.Table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(window.Model()->AtOldest());
    EXPECT_EQ(window.Table->currentIndex().row(), TJournalModel::PageSize - 1);
    QTest::keyClick(window.Table, Qt::Key_Home, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window.Table->currentIndex().row(), 0, 15000);
    EXPECT_TRUE(window.Model()->AtNewest());
    EXPECT_EQ(window.Table->currentIndex().data().toString(), localTime(RowCount - 1));

    // Dragged by its status line, the window moves: there may be no title
    // bar to drag.
    const QPoint before = window.pos();
    QTest::mousePress(window.StatusLabel, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(window.StatusLabel, QPoint(45, 25));
    QTest::mouseRelease(window.StatusLabel, Qt::LeftButton, {}, QPoint(45, 25));
    EXPECT_EQ(window.pos(), before + QPoint(40, 20));

    window.CardNumberEdit->setText(QStringLiteral("00 03 EB")); // 1003
    window.FindButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Model()->rowCount(), 1, 15000);

    window.CardNumberEdit->setText(QStringLiteral("0x10"));
    window.FindButton->click();
    EXPECT_TRUE(window.StatusLabel->text().startsWith(QStringLiteral("卡号只能输入")));
    EXPECT_EQ(window.Model()->rowCount(), 1); // the list stays as it was

    const QString file = dir.filePath(QStringLiteral("shown.csv"));
    window.AskExportFile = [file] { return file; };
    window.CardNumberEdit->clear();
    window.SerialEdit->setText(QStringLiteral("de ad 00 0"));
    window.FindButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Model()->Total(), 16, 15000);
    window.ExportButton->click();
    EXPECT_FALSE(window.ExportButton->isEnabled()) << "a second export while the first runs";
    QTRY_VERIFY_WITH_TIMEOUT(window.StatusLabel->text().startsWith(QStringLiteral("已导出 16 条记录")), 15000);
    EXPECT_TRUE(window.ExportButton->isEnabled()) << "no export after the first";

    // A journal that cannot be read says so; the window goes on.
    TFrmJournal missing(
        TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("no/such/journal.db"))), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(missing.StatusLabel->text().startsWith(QStringLiteral("发卡记录无法读取：")), 15000);
    EXPECT_EQ(missing.Model()->rowCount(), 0);
    EXPECT_FALSE(missing.Model()->canFetchMore(QModelIndex()));
}

TEST(JournalView, FilterFieldsAndCells)
{
    struct Case
    {
        const char *number, *serial;
        std::optional<int32_t> Number;
        const char *Digits;
        bool Ok;
    };
    for (const Case &c : { Case { "", "", std::nullopt, "", true }, Case { "00 01 02", "", 258, "", true },
             Case { " ", " de ad ", std::nullopt, "DEAD", true }, Case { "1000000", "", std::nullopt, "", false },
             Case { "", "DE%", std::nullopt, "", false }, Case { "", "_", std::nullopt, "", false } }) {
        const auto filter = JournalFilterFrom(QString::fromLatin1(c.number), QString::fromLatin1(c.serial));
        ASSERT_EQ(std::holds_alternative<TJournalFilter>(filter), c.Ok) << c.number << "|" << c.serial;
        if (c.Ok) {
            EXPECT_EQ(std::get<TJournalFilter>(filter).CardNumber, c.Number);
            EXPECT_EQ(std::get<TJournalFilter>(filter).SerialDigits, QLatin1String(c.Digits));
        }
    }

    TJournalRow row;
    row.Time = QStringLiteral("2026-03-04T05:06:07.123456Z");
    row.Card = TestCard(258);
    row.Card.Station = QStringLiteral("站\x1B[2J");
    row.Status = QStringLiteral("pending");
    const QStringList cells = JournalViewCells(row);
    ASSERT_EQ(cells.size(), JournalViewHeader().size());
    EXPECT_EQ(cells[0],
        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc())
            .toLocalTime()
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(cells[1], QStringLiteral("站␛[2J"));
    EXPECT_EQ(cells[7], QStringLiteral("00 01 02"));
    EXPECT_EQ(cells[13], QStringLiteral("待核对（请重新放卡）"));

    // The export says what the window shows, in a file a spreadsheet opens
    // as UTF-8 and takes no formula from.
    row.Card.Station = QStringLiteral("=HYPERLINK(\"x\")");
    row.Card.Operator = QStringLiteral("@op");
    row.Status = QStringLiteral("issued");
    const QByteArray csv = JournalViewCsv({ row });
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3); // heading, row, the empty rest after the last line end
    EXPECT_EQ(lines[0], JournalViewHeader().join(u','));
    EXPECT_TRUE(lines[1].startsWith(cells[0] + QStringLiteral(",\"'=HYPERLINK(\"\"x\"\")\",'@op,COM3,")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",已发卡,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
}

} // namespace
