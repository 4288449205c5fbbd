// Prints how long the search takes to find the reader on COM7 behind a
// missing device on COM1 and five silent lines on COM2 to COM6, side by side
// with the same search made with libnfc: its pn532_uart driver opened on each
// port's connection string in turn, as its intrusive scan does for the ports
// it lists.
//
// Usage: search_bench [runs]   (default 5; the median of the runs is compared)
#include "platform/thread/Thread.h"
#include "search/SearchWorker.h"
#include "shared/sharevar.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <nfc/nfc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Baud = 115200;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Our worker, from StartSearchThread to ReaderFound.
double TimeWorker()
{
    const Clock::time_point start = Clock::now();
    StartSearchThread();
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    while (!ReaderFound.load(std::memory_order_acquire) && Clock::now() < deadline)
        std::this_thread::yield();
    const Clock::time_point found = Clock::now();
    StopSearch.store(true);
    threads::WaitForThread(SearchThreadHandle, 30000);
    if (!ReaderFound.load() || ReaderInfo.CommPort.load() != 6)
        return -1;
    return Milliseconds(found - start);
}

// libnfc: nfc_open on each port in turn until one opens.
double TimeLibnfc(nfc_context *context, const std::vector<std::string> &paths)
{
    const Clock::time_point start = Clock::now();
    for (size_t port = 0; port < paths.size(); ++port) {
        const std::string connection = "pn532_uart:" + paths[port] + ":" + std::to_string(Baud);
        if (nfc_device *device = nfc_open(context, connection.c_str())) {
            const Clock::time_point found = Clock::now();
            nfc_close(device);
            return port == 6 ? Milliseconds(found - start) : -1;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    emu::EmulatorOptions options;
    options.PaceBaud = Baud;
    emu::EmulatorFixture reader(options);
    // COM1 names a device that does not exist.
    std::vector<std::string> paths { reader.Dir() + "/no-such-line" };
    std::vector<std::unique_ptr<emu::SilentLine>> silent;
    for (int port = 1; port < 6; ++port) {
        silent.push_back(std::make_unique<emu::SilentLine>());
        if (silent.back()->Path().empty()) {
            std::fprintf(stderr, "search_bench: no pseudo terminal for COM%d\n", port + 1);
            return 1;
        }
        paths.push_back(silent.back()->Path());
    }
    paths.push_back(reader.PortPath());

    const std::string conf = reader.Dir() + "/iccrf.conf";
    {
        std::ofstream out(conf);
        for (size_t port = 0; port < paths.size(); ++port)
            out << "COM" << port + 1 << "=" << paths[port] << "\n";
    }
    setenv("ICCRF_CONF", conf.c_str(), 1);
    ReaderInfo.Baud = Baud;
    BeepOk = 10;
    StatusBuffer = std::make_shared<TStatusBlock>();

    nfc_context *context = nullptr;
    nfc_init(&context);
    if (!context) {
        std::fprintf(stderr, "search_bench: libnfc could not be initialised\n");
        return 1;
    }

    std::vector<double> ours, theirs;
    std::printf("reader on COM7 behind a missing COM1 and silent COM2-COM6, %d baud, %d runs\n", Baud, runs);
    std::printf("%4s %14s %14s\n", "run", "worker ms", "libnfc ms");
    for (int run = 1; run <= runs; ++run) {
        const double worker = TimeWorker();
        const double libnfc = TimeLibnfc(context, paths);
        if (worker < 0 || libnfc < 0) {
            std::fprintf(stderr, "search_bench: run %d did not find the reader on COM7\n", run);
            nfc_exit(context);
            return 1;
        }
        ours.push_back(worker);
        theirs.push_back(libnfc);
        std::printf("%4d %14.1f %14.1f\n", run, worker, libnfc);
    }
    nfc_exit(context);
    const double ratio = Median(ours) / Median(theirs);
    std::printf("median: worker %.1f ms, libnfc %.1f ms, ratio %.3f (goal <= 0.15): %s\n", Median(ours), Median(theirs),
        ratio, ratio <= 0.15 ? "met" : "missed");
    return 0;
}
