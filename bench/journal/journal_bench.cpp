// journal_bench: what the journal costs a card. First the journal alone
// (reservation + result, a new card number each card) on the embedded SQLite
// file and on a PostgreSQL server on loopback TCP with fsync on; then whole
// card issues (rf_card + WriteManageCard) on the reader emulator paced at
// 115200 baud, without a journal and with each, interleaved, as cards a
// minute.
//
//   journal_bench [journal cards] [card issues]     (default 200 and 30)
#include "journal/CardJournal.h"
#include "journal/PgCluster.h"
#include "shared/ShareApi.h"
#include "tools/emulator/EmulatorFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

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
    c.Serial = QStringLiteral("01 02 03 04");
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int cards = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int issues = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    int failures = 0;

    // The embedded file on the disk the program directory would be on.
    QTemporaryDir dir;
    TCardJournal embedded(TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db"))));
    const JournalFigures e = measureJournal(embedded, cards, 1000);
    failures += e.Failures;
    std::printf("journal per card, embedded:    median %.3f ms  mean %.3f ms  (%d cards)%s\n", e.MedianMs, e.MeanMs,
        cards, e.Failures ? "  FAILURES" : "");

    PgCluster pg(PgCluster::Options { true, true });
    std::unique_ptr<TCardJournal> central;
    if (pg.Start()) {
        central = std::make_unique<TCardJournal>(pg.ConnectionString());
        const JournalFigures p = measureJournal(*central, cards, 1000);
        failures += p.Failures;
        std::printf("journal per card, postgresql:  median %.3f ms  mean %.3f ms  (%d cards)%s\n", p.MedianMs, p.MeanMs,
            cards, p.Failures ? "  FAILURES" : "");
    } else {
        std::printf("journal per card, postgresql:  skipped: %s\n", qPrintable(pg.Error()));
    }

    // Whole card issues, one card re-issued with a new number each time (a
    // batch), the three ways in turn so that they share the same drift.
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
    unsigned char serial[4] {}, unit[3] { 0x12, 0x34, 0x00 }, identity[4] { 0xFF, 0xFF, 0xFF, 0xFF };
    auto issue = [&](TCardJournal *journal, int32_t number) {
        const auto start = Clock::now();
        bool ok = (rf_card(handle, 0, serial) & 0xFFFF) == 0;
        auto write = [&] { return WriteManageCard(handle, unit, serial, number, 1, 0xFF, 0xAA, identity, 1); };
        ok = ok && (journal ? journalCard(*journal, number, write) : write() == 0);
        if (!ok)
            ++failures;
        return ms(start, Clock::now());
    };
    issue(nullptr, 1); // the card issued once: every measured issue is a re-issue
    std::vector<double> none, withEmbedded, withCentral;
    for (int i = 0; i < issues; ++i) {
        none.push_back(issue(nullptr, 5000 + i));
        withEmbedded.push_back(issue(&embedded, 5000 + i));
        if (central)
            withCentral.push_back(issue(central.get(), 5000 + i));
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
