// card_bench: the time of issuing one management card (rf_card +
// WriteManageCard) with the reader emulator paced at 115200 baud, beside
// its floor, derived from the frames the emulator logged during that very
// issue (LineFloor.h): the line time of the bytes that count plus the
// card's own times. Three situations of a run: a blank card, an issued card
// after issued ones, an issued card after a blank one.
//
// Beside each median: the exchanges and bytes of the issue, and where the
// time above the floor went in the median run, from the emulator's clock:
// "host" is the line standing idle between an answer and the host's next
// command, "emu" the emulator's own lateness on the paced line, "outside"
// what lies before the first command reached the emulator and after the
// last answer left it (the library's and the kernel's share at both ends).
//
//   card_bench [runs]     (default 20 runs per case)
#include "bench/card/LineFloor.h"
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"
#include "tools/emulator/CardTimes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t Baud = 115200;

double ms(std::chrono::microseconds t)
{
    return std::chrono::duration<double, std::milli>(t).count();
}

const bench::CardTimesMs CardTimes { ms(emu::card_time::Select), ms(emu::card_time::Auth), ms(emu::card_time::Read),
    ms(emu::card_time::Write) };

struct Run
{
    double Ms = 0;
    bench::LineFloor Floor;
};

struct Figures
{
    std::vector<Run> Runs; // sorted by time
    int Failures = 0;
    int Unlogged = 0; // runs whose logged bytes differ from the emulator's byte count
};

// The log from offset on: the frames of what ran since it had that size.
std::string logFrom(const std::string &path, std::uintmax_t offset)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// issuedBefore: the card is issued once before the measured issue; inRun:
// and once more, so that the library has just opened a card like it with
// the customer key, as in a run of such cards.
Figures Measure(emu::EmulatorFixture &reader, int32_t handle, int runs, bool issuedBefore, bool inRun)
{
    unsigned char serial[4] {}, unit[3] { 0x12, 0x34, 0x00 }, identity[4] { 0xFF, 0xFF, 0xFF, 0xFF };
    Figures f;
    for (int i = 0; i < runs; ++i) {
        const std::string dump = reader.Dir() + "/bench" + std::to_string(i) + (issuedBefore ? "i" : "b") + ".mfd";
        reader.PlaceBlankCard(dump);
        for (int before = issuedBefore ? (inRun ? 2 : 1) : 0; before > 0; --before) {
            if ((rf_card(handle, 0, serial) & 0xFFFF) != 0
                || WriteManageCard(handle, unit, serial, 1, 1, 0xFF, 0xAA, identity, 1) != 0)
                ++f.Failures;
        }
        // Every frame of the calls before has been logged: the emulator logs
        // an answer before it sends it.
        const std::uintmax_t logSize = std::filesystem::file_size(reader.LogPath());
        const auto [rx0, tx0] = reader.Bytes();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = (rf_card(handle, 0, serial) & 0xFFFF) == 0
            && WriteManageCard(handle, unit, serial, 0x010203, 1, 0xFF, 0xAA, identity, 1) == 0;
        const auto end = std::chrono::steady_clock::now();
        const auto [rx1, tx1] = reader.Bytes();
        if (!ok)
            ++f.Failures;
        Run run;
        run.Ms = std::chrono::duration<double, std::milli>(end - start).count();
        run.Floor = bench::FloorOf(bench::ParseFrameLog(logFrom(reader.LogPath(), logSize)), Baud, CardTimes);
        if (run.Floor.LineBytes != (rx1 - rx0) + (tx1 - tx0))
            ++f.Unlogged;
        f.Runs.push_back(run);
    }
    std::sort(f.Runs.begin(), f.Runs.end(), [](const Run &a, const Run &b) { return a.Ms < b.Ms; });
    return f;
}

void Print(const char *name, const Figures &f)
{
    const Run &median = f.Runs[f.Runs.size() / 2];
    const bench::LineFloor &floor = median.Floor;
    bool floorVaried = false;
    for (const Run &run : f.Runs)
        floorVaried |= run.Floor.CountedBytes != floor.CountedBytes || run.Floor.FloorMs != floor.FloorMs;
    const double emulatorMs = floor.SpanMs - floor.FloorMs - floor.HostMs;
    std::printf("%-28s %7.2f %7.2f %7.2f %6.3f %5d %6llu %7llu %7.2f %6.2f %6.2f %7.2f%s%s%s\n", name, median.Ms,
        f.Runs.front().Ms, floor.FloorMs, median.Ms / floor.FloorMs, floor.Exchanges,
        static_cast<unsigned long long>(floor.LineBytes), static_cast<unsigned long long>(floor.CountedBytes),
        floor.CardMs, floor.HostMs, emulatorMs, median.Ms - floor.SpanMs, f.Failures ? "   FAILURES" : "",
        f.Unlogged ? "   BYTES MISSING FROM THE LOG" : "", floorVaried ? "   FRAMES VARIED" : "");
}

} // namespace

int main(int argc, char *argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    emu::EmulatorOptions options;
    options.PaceBaud = Baud;
    emu::EmulatorFixture reader(options);
    reader.MapPort(0);
    const int32_t handle = rf_init(0, Baud);
    if (handle <= 0) {
        std::fprintf(stderr, "card_bench: rf_init failed (%d)\n", handle);
        return 1;
    }
    unsigned char digits[6] { 1, 2, 3, 4, 5, 6 };
    SetPin(3, 0x5A, 0xC3, digits);

    std::printf("card issue at %d baud (%.1f us a byte), median of %d runs; floor from the frames of each run\n", Baud,
        10.0 / Baud * 1e6, runs);
    std::printf("%-28s %7s %7s %7s %6s %5s %6s %7s %7s %6s %6s %7s\n", "", "ms", "min", "floor", "ratio", "exch",
        "bytes", "counted", "card", "host", "emu", "outside");
    const Figures blank = Measure(reader, handle, runs, false, false);
    Print("blank card", blank);
    const Figures issuedInRun = Measure(reader, handle, runs, true, true);
    Print("issued card, in a run", issuedInRun);
    const Figures issuedAfterBlank = Measure(reader, handle, runs, true, false);
    Print("issued card after a blank", issuedAfterBlank);
    rf_exit(handle);
    int bad = 0;
    for (const Figures *f : { &blank, &issuedInRun, &issuedAfterBlank })
        bad += f->Failures + f->Unlogged;
    return bad ? 1 : 0;
}
