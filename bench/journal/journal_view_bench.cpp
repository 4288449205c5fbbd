// The journal's window on 1,000,000 rows: the time from asking to the first
// page shown, and to the count of all rows that follows it, for the whole
// journal and for each filter, on the embedded file and on a PostgreSQL
// server of its own.
// Each figure is the median of its runs, measured on the model the window
// shows, through its own thread, as the operator waits for it.
//
//   journal_view_bench [rows] [runs]
#include "issuing/JournalView.h"
#include "journal/Journal.h"
#include "tests/fixtures/PgCluster.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// The rows are made by the database itself, in one statement: row i is
// card number i, written 7 s after row i - 1, with the serial 5A <i>; every
// other column holds the value of one sample row, bound once.
void fill(const QString &connectionString, int rows)
{
    TOdbcConnection db;
    db.Open(connectionString, 5);
    MigrateJournal(db, JournalDbms(db.DbmsName())); // the table and its indexes, as the owner makes them
    const bool sqlite = db.DbmsName().contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
    const std::map<QString, QString> varying = sqlite
        ? std::map<QString, QString> {
              { QStringLiteral("id"), QStringLiteral("printf('row-%07d', i)") },
              { QStringLiteral("written_at"),
                  QStringLiteral("strftime('%Y-%m-%dT%H:%M:%S', 1767254400 + 7 * i, 'unixepoch') || '.000000Z'") },
              { QStringLiteral("card_serial"),
                  QStringLiteral("printf('5A %02X %02X %02X', (i >> 16) & 255, (i >> 8) & 255, i & 255)") },
              { QStringLiteral("card_number"), QStringLiteral("i") },
          }
        : std::map<QString, QString> {
              { QStringLiteral("id"), QStringLiteral("'row-' || lpad(i::text, 7, '0')") },
              { QStringLiteral("written_at"),
                  QStringLiteral("to_char(timestamp '2026-01-01 08:00:00' + i * interval '7 seconds',"
                                 " 'YYYY-MM-DD\"T\"HH24:MI:SS') || '.000000Z'") },
              { QStringLiteral("card_serial"),
                  QStringLiteral("'5A ' || upper(lpad(to_hex((i >> 16) & 255), 2, '0')) || ' '"
                                 " || upper(lpad(to_hex((i >> 8) & 255), 2, '0')) || ' '"
                                 " || upper(lpad(to_hex(i & 255), 2, '0'))") },
              { QStringLiteral("card_number"), QStringLiteral("i") },
          };
    QStringList names, values;
    for (const TJournalColumn &column : JournalColumns()) {
        const auto it = varying.find(QLatin1String(column.Name));
        names << QLatin1String(column.Name);
        values << (it != varying.end() ? it->second : QStringLiteral("?"));
    }
    const QString insert
        = QStringLiteral("INSERT INTO card_journal (%1) SELECT %2").arg(names.join(u", "), values.join(u", "));
    const QString sql = sqlite
        ? QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ") + insert
            + QStringLiteral(" FROM n")
        : insert + QStringLiteral(" FROM generate_series(0, %1) AS i");
    TJournalRow sample;
    sample.Card.Station = QStringLiteral("station-1");
    sample.Card.Operator = QStringLiteral("operator");
    sample.Card.Port = 2;
    sample.Card.Sector = 3;
    sample.Card.UnitCode = QStringLiteral("00 01");
    sample.Card.Version = QStringLiteral("01");
    sample.Card.SubCode = QStringLiteral("FF");
    sample.Card.FuncAttr = QStringLiteral("AA");
    sample.Card.IdentityCode = QStringLiteral("12 34 56 78");
    sample.Status = QStringLiteral("issued");
    sample.LibraryStatus = 0;
    db.SetQueryTimeout(0);
    TOdbcStatement statement = db.Prepare(sql.arg(rows - 1));
    int index = 1;
    for (const TJournalColumn &column : JournalColumns())
        if (!varying.count(QLatin1String(column.Name)))
            column.Bind(statement, index++, sample);
    statement.Execute();
    db.Execute(QStringLiteral("ANALYZE"));
}

struct TTimes
{
    double Page = 0; // ms from SetFilter to the first page shown
    double Count = 0; // ms from SetFilter to the count of all rows
};

TTimes firstPage(TJournalModel &model, const TJournalFilter &filter, int &shown)
{
    QEventLoop loop;
    QElapsedTimer timer;
    TTimes times;
    const auto paged = QObject::connect(
        &model, &TJournalModel::PageLoaded, &loop, [&] { times.Page = double(timer.nsecsElapsed()) / 1e6; });
    const auto counted = QObject::connect(&model, &TJournalModel::Counted, &loop, [&] {
        times.Count = double(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    timer.start();
    model.SetFilter(filter);
    loop.exec();
    QObject::disconnect(paged);
    QObject::disconnect(counted);
    shown = model.rowCount();
    return times;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TJournalFilter filterOf(std::optional<int32_t> number, const QString &digits)
{
    TJournalFilter filter;
    filter.CardNumber = number;
    filter.SerialDigits = digits;
    return filter;
}

void measure(const char *database, const QString &connectionString, int rows, int runs)
{
    QElapsedTimer filled;
    filled.start();
    fill(connectionString, rows);
    std::printf("%s: %d rows made in %.1f s\n", database, rows, double(filled.elapsed()) / 1000);
    struct Case
    {
        const char *name;
        TJournalFilter filter;
    };
    const Case cases[] = {
        { "open", {} },
        { "filter by card number", filterOf(rows / 2, QString()) },
        { "filter by serial digits", filterOf(std::nullopt, QStringLiteral("5A0186")) },
        { "filter by two serial digits", filterOf(std::nullopt, QStringLiteral("86")) },
        { "filter matching nothing", filterOf(std::nullopt, QStringLiteral("FFFFFFFF")) },
    };
    TJournalModel model(connectionString, nullptr);
    for (const Case &c : cases) {
        std::vector<double> pages, counts;
        int shown = 0;
        for (int run = 0; run < runs; ++run) {
            const TTimes times = firstPage(model, c.filter, shown);
            pages.push_back(times.Page);
            counts.push_back(times.Count);
        }
        std::printf("journal view, %s, %s: median %.1f ms, worst %.1f ms, counted in %.1f ms, %d rows shown of %lld\n",
            database, c.name, median(pages), *std::max_element(pages.begin(), pages.end()), median(counts), shown,
            static_cast<long long>(model.Total()));
    }
    // Ctrl+End and Ctrl+Home: the oldest page, then the newest, each read
    // anew from its end of the whole journal.
    model.SetFilter({});
    std::vector<double> oldest, newest;
    for (int run = 0; run < runs; ++run)
        for (const bool toOldest : { true, false }) {
            QEventLoop loop;
            QElapsedTimer timer;
            const auto paged = QObject::connect(&model, &TJournalModel::PageLoaded, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            timer.start();
            if (toOldest)
                model.ShowOldest();
            else
                model.ShowNewest();
            loop.exec();
            QObject::disconnect(paged);
            (toOldest ? oldest : newest).push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    std::printf("journal view, %s, Ctrl+End: median %.1f ms, worst %.1f ms\n", database, median(oldest),
        *std::max_element(oldest.begin(), oldest.end()));
    std::printf("journal view, %s, Ctrl+Home: median %.1f ms, worst %.1f ms\n", database, median(newest),
        *std::max_element(newest.begin(), newest.end()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 1000000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 11;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    try {
        measure(
            "embedded", TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db"))), rows, runs);
        PgCluster pg(PgCluster::Options { true, true });
        if (pg.Start()) {
            measure("postgresql", pg.ConnectionString(), rows, runs);
            pg.Stop();
        } else {
            std::printf("journal view, postgresql: skipped: %s\n", qPrintable(pg.Error()));
        }
    } catch (const EOdbcError &e) {
        std::fprintf(stderr, "journal_view_bench: %s\n", qPrintable(e.Message));
        return 1;
    }
    return 0;
}
