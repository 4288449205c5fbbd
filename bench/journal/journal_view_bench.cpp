// The journal's window on 100,000 rows: the time from asking to the first
// page shown (with the count of all rows), for the whole journal and for
// each filter, on the embedded file and on a PostgreSQL server of its own.
// Each figure is the median of its runs, measured on the model the window
// shows, through its own thread, as the operator waits for it.
//
//   journal_view_bench [rows] [runs]
#include "journal/Journal.h"
#include "journal/JournalView.h"
#include "journal/PgCluster.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void fill(const QString &connectionString, int rows)
{
    TCardJournal(connectionString).Rows(0); // makes the table
    TOdbcConnection db;
    db.Open(connectionString, 5);
    db.BeginTransaction();
    TOdbcStatement insert = db.Prepare(QStringLiteral(
        "INSERT INTO card_journal (id, written_at, station, operator, port, card_serial, sector, unit_code,"
        " card_number, version, subsidiary_code, function_attribute, identity_code, status, library_status)"
        " VALUES (?, ?, 'station-1', 'operator', 2, ?, 3, '00 01', ?, '01', 'FF', 'AA', '12 34 56 78', 'issued', 0)"));
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < rows; ++i) {
        insert.BindText(1, QStringLiteral("row-%1").arg(i, 7, 10, QLatin1Char('0')));
        insert.BindText(2, start.addSecs(i * 7).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.000000Z")));
        const uint8_t serial[4] = { 0x5A, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i) };
        insert.BindText(3, HexByteText(serial, 4));
        insert.BindInt(4, i);
        insert.Execute();
    }
    db.Commit();
}

// Milliseconds from SetFilter to the first page with the count.
double firstPage(TJournalModel &model, const TJournalFilter &filter, int &shown)
{
    QEventLoop loop;
    const auto done = QObject::connect(&model, &TJournalModel::PageLoaded, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    model.SetFilter(filter);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(done);
    shown = model.rowCount();
    return ms;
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
        { "filter matching nothing", filterOf(std::nullopt, QStringLiteral("FFFFFFFF")) },
    };
    TJournalModel model(connectionString, nullptr);
    for (const Case &c : cases) {
        std::vector<double> times;
        int shown = 0;
        for (int run = 0; run < runs; ++run)
            times.push_back(firstPage(model, c.filter, shown));
        std::sort(times.begin(), times.end());
        std::printf("journal view, %s, %s: median %.1f ms, worst %.1f ms, %d rows shown of %lld\n", database, c.name,
            times[times.size() / 2], times.back(), shown, static_cast<long long>(model.Total()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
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
