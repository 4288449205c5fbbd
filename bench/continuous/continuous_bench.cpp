// continuous_bench: continuous issuing of a run of cards through its panel,
// on the reader emulator paced at 115200 baud with the embedded journal, an
// operator laying each card and lifting it once written, and laying the
// next after a set interval. Against the floor of each card: the line and
// card time of one card issue (rf_card + WriteManageCard on a blank card
// after a blank one, from the frames the emulator logged, LineFloor.h) plus
// the interval. Also the keys the operator pressed during the run.
//
//   continuous_bench [cards] [interval ms]     (default 200 cards, 300 ms)
#include "bench/card/LineFloor.h"
#include "issuing/ContinuousPanel.h"
#include "issuing/ContinuousStation.h"
#include "journal/Journal.h"
#include "shared/LinkedDevices.h"
#include "shared/ShareApi.h"
#include "shared/sharevar.h"
#include "tests/fixtures/EmulatorFixture.h"
#include "tools/emulator/CardTimes.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int32_t Baud = 115200;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration t)
{
    return std::chrono::duration<double, std::milli>(t).count();
}

std::string logFrom(const std::string &path, std::uintmax_t offset)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The floor of one blank card's issue after a blank card was issued, as in
// the run: the median over a few cards.
double cardFloorMs(emu::EmulatorFixture &reader, int32_t handle)
{
    const bench::CardTimesMs card { ms(emu::card_time::Select), ms(emu::card_time::Auth), ms(emu::card_time::Read),
        ms(emu::card_time::Write) };
    unsigned char serial[4] {}, unit[3] { 0x12, 0x34, 0x00 }, identity[4] { 0xFF, 0xFF, 0xFF, 0xFF };
    std::vector<double> floors;
    for (int i = 0; i < 6; ++i) {
        reader.PlaceBlankCard(reader.Dir() + "/floor" + std::to_string(i) + ".mfd");
        const std::uintmax_t logSize = std::filesystem::file_size(reader.LogPath());
        if ((rf_card(handle, 0, serial) & 0xFFFF) != 0
            || WriteManageCard(handle, unit, serial, 1, 1, 0xFF, 0xAA, identity, 1) != 0)
            return -1;
        if (i > 0) // the first follows no issued card
            floors.push_back(
                bench::FloorOf(bench::ParseFrameLog(logFrom(reader.LogPath(), logSize)), Baud, card).FloorMs);
    }
    std::sort(floors.begin(), floors.end());
    return floors[floors.size() / 2];
}

// The station as the run uses it, telling the operator when a card is
// written, and noting when the run found each card.
class WatchedStation : public TReaderStation
{
public:
    using TReaderStation::TReaderStation;
    TCardOnReader Look() override
    {
        const TCardOnReader seen = TReaderStation::Look();
        if (seen.Kind == TCardOnReader::TKind::Card && !m_onReader)
            FoundAt[size_t(Written.load())] = Clock::now();
        m_onReader = seen.Kind == TCardOnReader::TKind::Card;
        return seen;
    }
    TStationIssue Issue(int32_t cardNumber, const std::array<uint8_t, 4> &serial) override
    {
        const TStationIssue issue = TReaderStation::Issue(cardNumber, serial);
        if (issue.Result == TStationIssue::TResult::Written) {
            WrittenAt[size_t(Written.load())] = Clock::now();
            Written.fetch_add(1);
        } else {
            Failed.fetch_add(1);
        }
        return issue;
    }
    std::atomic<int> Written { 0 };
    std::atomic<int> Failed { 0 };
    // Per card, in the order laid: laid (by the operator), found, written.
    std::vector<Clock::time_point> LaidAt = std::vector<Clock::time_point>(10000);
    std::vector<Clock::time_point> FoundAt = std::vector<Clock::time_point>(10000);
    std::vector<Clock::time_point> WrittenAt = std::vector<Clock::time_point>(10000);

private:
    bool m_onReader = false; // the run's thread's own
};

// Counts the keys that reach the application.
class KeyCounter : public QObject
{
public:
    int Keys = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++Keys;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int cards = argc > 1 ? std::clamp(atoi(argv[1]), 2, 10000) : 200;
    const int intervalMs = argc > 2 ? std::max(0, atoi(argv[2])) : 300;
    QTemporaryDir dir;
    emu::EmulatorOptions options;
    options.PaceBaud = Baud;
    options.WithCard = false;
    emu::EmulatorFixture reader(options);
    reader.MapPort(0);
    const int32_t handle = rf_init(0, Baud);
    if (handle <= 0 || !dir.isValid()) {
        std::fprintf(stderr, "continuous_bench: rf_init failed (%d)\n", handle);
        return 1;
    }
    unsigned char digits[6] { 1, 2, 3, 4, 5, 6 };
    SetPin(3, 0x5A, 0xC3, digits);
    BeepOk = 10;
    BeepErr = 30;
    const double floorMs = cardFloorMs(reader, handle);
    if (floorMs <= 0) {
        std::fprintf(stderr, "continuous_bench: the floor's card was not issued\n");
        return 1;
    }
    reader.RemoveCard();

    TBoundedJournal journal(TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db"))));
    TIssueRequest request;
    request.Card.Version = 1;
    request.Card.UnitCode = { 0x12, 0x34, 0x00 };
    request.Card.PersonId = { 0xFF, 0xFF, 0xFF, 0xFF };
    request.Card.SubCode = 0xFF;
    request.Card.FuncAttr = 0xAA;
    request.ReaderHandle = handle;
    request.Sector = 3;
    auto station = std::make_shared<WatchedStation>(LinkedDevices(), request, &journal);
    KeyCounter keys;
    app.installEventFilter(&keys);
    TFrmContinuous panel(station, 0x000001, nullptr);
    panel.show();

    // The operator: lays a card, lifts it once it is written, waits the
    // interval, lays the next.
    std::atomic<bool> done { false };
    std::thread operatorHand([&] {
        for (int card = 0; card < cards && station->Failed.load() == 0; ++card) {
            station->LaidAt[size_t(card)] = Clock::now();
            reader.PlaceBlankCard(reader.Dir() + "/run" + std::to_string(card % 4) + ".mfd");
            while (station->Written.load() <= card && station->Failed.load() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            reader.RemoveCard();
            if (card + 1 < cards)
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
        done.store(true);
    });
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (done.load())
            loop.quit();
    });
    watch.start(20);
    loop.exec();
    operatorHand.join();
    panel.reject();
    QEventLoop closing;
    QObject::connect(&panel, &QDialog::finished, &closing, &QEventLoop::quit);
    if (panel.isVisible())
        closing.exec();
    rf_exit(handle);

    const int written = station->Written.load();
    if (written != cards || station->Failed.load() != 0) {
        std::fprintf(
            stderr, "continuous_bench: %d of %d cards written, %d not\n", written, cards, station->Failed.load());
        return 1;
    }
    // A card's cycle: from one card written to the next, the lift, the
    // interval, the lay, finding the card and issuing it.
    const double cycleMs = ms(station->WrittenAt[size_t(cards - 1)] - station->WrittenAt[0]) / (cards - 1);
    const double floorCycleMs = floorMs + intervalMs;
    std::printf(
        "continuous issuing, %d cards, interval %d ms: %.2f ms a card, floor %.2f ms (card %.2f ms + interval)\n",
        cards, intervalMs, cycleMs, floorCycleMs, floorMs);
    std::printf("cards a minute: %.1f, floor %.1f, ratio %.3f\n", 60000 / cycleMs, 60000 / floorCycleMs,
        floorCycleMs / cycleMs);
    double toFound = 0, toWritten = 0;
    for (int card = 0; card < cards; ++card) {
        toFound += ms(station->FoundAt[size_t(card)] - station->LaidAt[size_t(card)]);
        toWritten += ms(station->WrittenAt[size_t(card)] - station->FoundAt[size_t(card)]);
    }
    std::printf("a card, mean: laid to found %.2f ms (the looks at the empty reader, the one that found it),"
                " found to written %.2f ms (the journal's check, the issue with its reservation and result;"
                " the card's floor %.2f ms)\n",
        toFound / cards, toWritten / cards, floorMs);
    std::printf("keys per card: %.2f (%d keys in the run)\n", double(keys.Keys) / cards, keys.Keys);
    return 0;
}
