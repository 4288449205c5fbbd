/*
 * Times repeated calls and prints the results as a fixed-width table. Measure() reduces the runs
 * that succeeded to one Figure, which Print() writes as a row under the PrintHeader() line, so the
 * column widths of the two must stay in step.
 */
#include "bench/reader/ReaderBench.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bench {

Figure Measure(const std::string &name, int runs, const std::function<bool()> &call, emu::EmulatorFixture *reader,
    int32_t baud, double rfMs)
{
    using Clock = std::chrono::steady_clock;
    Figure figure;
    figure.Name = name;
    const auto before = reader ? reader->Bytes() : std::pair<uint64_t, uint64_t> {};
    double total = 0;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const bool ok = call();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!ok) {
            std::fprintf(stderr, "%s: run %d failed\n", name.c_str(), i + 1);
            break;
        }
        total += ms;
        times.push_back(ms);
        figure.MaxMs = std::max(figure.MaxMs, ms);
        ++figure.Runs;
    }
    // With no successful run, times is empty and the divisions below would be by zero.
    if (figure.Runs == 0)
        return figure;
    figure.MeanMs = total / figure.Runs;
    std::sort(times.begin(), times.end());
    // For an even count this is the upper middle value: of 4 runs, the third smallest.
    figure.MedianMs = times[times.size() / 2];
    if (reader) {
        const auto after = reader->Bytes();
        figure.BytesPerRun
            = static_cast<double>((after.first - before.first) + (after.second - before.second)) / figure.Runs;
        // At 115200 baud a byte takes about 0.087 ms, so 100 bytes add 8.7 ms to the floor.
        const double byteMs = 10'000.0 / baud; // start bit, 8 data bits, stop bit
        if (rfMs >= 0)
            figure.FloorMs = figure.BytesPerRun * byteMs + rfMs;
    }
    return figure;
}

void PrintHeader()
{
    std::printf("%-44s %5s %10s %10s %10s %10s %10s %7s\n", "operation", "runs", "median ms", "mean ms", "max ms",
        "bytes", "floor ms", "ratio");
}

void Print(const Figure &figure)
{
    std::printf("%-44s %5d %10.3f %10.3f %10.3f %10.1f", figure.Name.c_str(), figure.Runs, figure.MedianMs,
        figure.MeanMs, figure.MaxMs, figure.BytesPerRun);
    // A zero floor prints dashes, which also keeps the ratio from dividing by zero.
    if (figure.FloorMs > 0)
        std::printf(" %10.3f %7.2f\n", figure.FloorMs, figure.MeanMs / figure.FloorMs);
    else
        std::printf(" %10s %7s\n", "-", "-");
    std::fflush(stdout);
}

} // namespace bench
