// journal_bench: what the journal costs a card. First the time the disk
// takes to flush (fdatasync, where the embedded journal lies), then the
// journal alone (reservation + result, a new card number each card) on the
// embedded SQLite file and on a PostgreSQL server on loopback TCP with fsync
// on; then whole card issues as the window makes them (TCardIssuing: rf_card,
// the reservation committed while the card is opened, WriteManageCard, the
// result) on the reader emulator paced at 115200 baud, a new blank card and
// number each time, without a journal and with each, interleaved, as cards a
// minute.
//
//   journal_bench [journal cards] [card issues]     (default 200 and 30)
//
// With LD_PRELOAD=slow_fsync.so SLOW_FSYNC_US=<us> every flush, the
// server's included, waits that long first: a slower disk.
#include "issuing/CardIssuing.h"
#include "journal/CardJournal.h"
#include "journal/Journal.h"
#include "shared/LinkedDevices.h"
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"
#include "tests/fixtures/PgCluster.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TJournalCard card(int32_t number)
{
    TJournalCard c;
    c.Station = QStringLiteral("bench");
    c.Operator = QStringLiteral("bench");
    c.Port = 0;
    // A card of its own for each number.
    const uint8_t bytes[4] = { 0x01, uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number) };
    c.Serial = HexByteText(bytes, 4);
    c.Sector = 3;
    c.UnitCode = QStringLiteral("12 34");
    c.CardNumber = number;
    c.Version = QStringLiteral("01");
    c.SubCode = QStringLiteral("FF");
    c.FuncAttr = QStringLiteral("AA");
    c.IdentityCode = QStringLiteral("FF FF FF FF");
    return c;
}

// One card through the journal; false when it was not recorded.
bool journalCard(TCardJournal &journal, int32_t number, const std::function<int32_t()> &write)
{
    const TJournalReservation r = journal.Reserve(card(number));
    if (r.Outcome != TJournalReservation::TOutcome::Reserved) {
        std::fprintf(stderr, "journal_bench: %s\n", qPrintable(r.Error));
        return false;
    }
    return journal.Finish(r, write()).isEmpty();
}

struct JournalFigures
{
    double MedianMs = 0, MeanMs = 0;
    int Failures = 0;
};

JournalFigures measureJournal(TCardJournal &journal, int cards, int32_t firstNumber)
{
    std::vector<double> times;
    JournalFigures f;
    // The first card opens the connection and finds or creates the schema.
    if (!journalCard(journal, firstNumber - 1, [] { return 0; }))
        ++f.Failures;
    double total = 0;
    for (int i = 0; i < cards; ++i) {
        const auto start = Clock::now();
        if (!journalCard(journal, firstNumber + i, [] { return 0; }))
            ++f.Failures;
        times.push_back(ms(start, Clock::now()));
        total += times.back();
    }
    f.MedianMs = median(times);
    f.MeanMs = total / cards;
    return f;
}

// The median time of fdatasync after a 4 KB write in dir: what a durable
// commit waits for there.
double fdatasyncMs(const QString &dir)
{
    const QByteArray path = (dir + QStringLiteral("/flush-probe")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    std::vector<double> times;
    const std::vector<char> page(4096, 'x');
    for (int i = 0; i < 50; ++i) {
        if (::pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size()))
            break;
        const auto start = Clock::now();
        ::fdatasync(fd);
        times.push_back(ms(start, Clock::now()));
    }
    ::close(fd);
    ::unlink(path.constData());
    return median(times);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int cards = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int issues = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    int failures = 0;

    // The embedded file on the disk the program directory would be on.
    QTemporaryDir dir;
    std::printf("disk fdatasync: median %.3f ms (%s)\n", fdatasyncMs(dir.path()),
        getenv("SLOW_FSYNC_US") ? "slowed by slow_fsync" : "as it is");
    TCardJournal embedded(TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db"))));
    const JournalFigures e = measureJournal(embedded, cards, 1000);
    failures += e.Failures;
    std::printf("journal per card, embedded:    median %.3f ms  mean %.3f ms  (%d cards)%s\n", e.MedianMs, e.MeanMs,
        cards, e.Failures ? "  FAILURES" : "");

    PgCluster pg(PgCluster::Options { true, true });
    std::unique_ptr<TCardJournal> central;
    if (pg.Start()) {
        {
            // The owner's setup: a station makes no table on a server.
            TOdbcConnection owner;
            owner.Open(pg.ConnectionString(), TCardJournal::LoginTimeout);
            MigrateJournal(owner, TJournalDbms::PostgreSQL);
        }
        central = std::make_unique<TCardJournal>(pg.ConnectionString());
        const JournalFigures p = measureJournal(*central, cards, 1000);
        failures += p.Failures;
        std::printf("journal per card, postgresql:  median %.3f ms  mean %.3f ms  (%d cards)%s\n", p.MedianMs, p.MeanMs,
            cards, p.Failures ? "  FAILURES" : "");
    } else {
        std::printf("journal per card, postgresql:  skipped: %s\n", qPrintable(pg.Error()));
    }

    // Whole card issues as the window makes them, a new blank card and a new
    // number each time, the three ways in turn so that they share the same
    // drift.
    emu::EmulatorOptions options;
    options.PaceBaud = 115200;
    emu::EmulatorFixture reader(options);
    reader.MapPort(0);
    const int32_t handle = rf_init(0, 115200);
    if (handle <= 0) {
        std::fprintf(stderr, "journal_bench: rf_init failed (%d)\n", handle);
        return 1;
    }
    unsigned char digits[6] { 1, 2, 3, 4, 5, 6 };
    SetPin(3, 0x5A, 0xC3, digits);
    TBoundedJournal embeddedRun(TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("cards.db"))));
    std::unique_ptr<TBoundedJournal> centralRun;
    if (central)
        centralRun = std::make_unique<TBoundedJournal>(pg.ConnectionString());
    TCardIssuing issuing(LinkedDevices());
    int laid = 0;
    auto issue = [&](TBoundedJournal *journal, int32_t number) {
        reader.PlaceBlankCard(dir.filePath(QStringLiteral("card-%1.mfd").arg(laid++)).toStdString());
        TIssueRequest request;
        request.Card.Version = 1;
        request.Card.UnitCode = { 0x12, 0x34, 0x00 };
        request.Card.CardNo = number;
        request.Card.PersonId = { 0xFF, 0xFF, 0xFF, 0xFF };
        request.Card.SubCode = 0xFF;
        request.Card.FuncAttr = 0xAA;
        request.ReaderHandle = handle;
        request.Sector = 3;
        // As the window does: the result is recorded while the next card is
        // laid, and waited for, when it is not done, by the next issue.
        request.RecordLater = true;
        const auto start = Clock::now();
        const TIssueOutcome outcome = issuing.Issue(request, journal, {});
        const double took = ms(start, Clock::now());
        if (outcome.Result != TIssueResult::Written || !outcome.Unrecorded.isEmpty()
            || !outcome.PreviousUnrecorded.isEmpty()) {
            std::fprintf(stderr, "journal_bench: card %d not issued: %s%s\n", number, qPrintable(outcome.Message),
                qPrintable(outcome.Unrecorded));
            ++failures;
        }
        return took;
    };
    // The first of each opens its connection and finds its schema.
    issue(nullptr, 4000);
    issue(&embeddedRun, 4001);
    if (centralRun)
        issue(centralRun.get(), 4002);
    std::vector<double> none, withEmbedded, withCentral;
    for (int i = 0; i < issues; ++i) {
        none.push_back(issue(nullptr, 5000 + 3 * i));
        withEmbedded.push_back(issue(&embeddedRun, 5001 + 3 * i));
        if (centralRun)
            withCentral.push_back(issue(centralRun.get(), 5002 + 3 * i));
    }
    if (const QString last = issuing.WaitForRecord(); !last.isEmpty()) {
        std::fprintf(stderr, "journal_bench: %s\n", qPrintable(last));
        ++failures;
    }
    rf_exit(handle);
    const double base = 60000.0 / median(none);
    std::printf("cards per minute, no journal:  %.1f  (median issue %.2f ms, %d issues)\n", base, median(none), issues);
    const double withE = 60000.0 / median(withEmbedded);
    std::printf("cards per minute, embedded:    %.1f  (median issue %.2f ms)  %.3fx\n", withE, median(withEmbedded),
        withE / base);
    if (central) {
        const double withC = 60000.0 / median(withCentral);
        std::printf("cards per minute, postgresql:  %.1f  (median issue %.2f ms)  %.3fx\n", withC, median(withCentral),
            withC / base);
    }
    return failures ? 1 : 0;
}
