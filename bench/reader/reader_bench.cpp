// Prints what probing and opening a port and selecting a card cost through
// libiccrf, with the emulator paced at 115200 baud like a real PN532 line,
// and the search's probe on the virtual PC/SC reader (skipped, with the
// reason, where pcscd cannot run):
//   reader_bench [runs]
#include "bench/reader/ReaderBench.h"
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"
#include "tests/fixtures/PcscFixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int32_t kBaud = 115200;
constexpr int32_t kPort = 2;
constexpr int32_t kPcscPort = 3;
// The emulator's RF time for one select (REQA, anticollision, SELECT).
constexpr double kSelectRfMs = 2.5;

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    bench::PrintHeader();

    ::setenv("ICCRF_CONF", "/nonexistent/iccrf.conf", 1);
    bench::Print(bench::Measure(
        "rf_init, missing device (/dev/ttyS200)", runs * 20, [] { return rf_init(200, kBaud) == ICCRF_EPORT; }));

    emu::EmulatorFixture reader(emu::EmulatorOptions { .WithCard = true, .PaceBaud = kBaud, .ExtraArgs = {} });
    reader.MapPort(kPort);

    // The search's open of a silent port, and the window's, which tries each
    // of the chip's rates.
    reader.Expect("fault silent");
    bench::Print(bench::Measure(
        "rf_probe, silent reader", std::max(1, runs / 5), [] { return rf_probe(kPort, kBaud) == ICCRF_ETIMEOUT; },
        &reader, kBaud, -1));
    bench::Print(bench::Measure(
        "rf_init, silent reader", std::max(1, runs / 10), [] { return rf_init(kPort, kBaud) == ICCRF_ETIMEOUT; },
        &reader, kBaud, -1));
    reader.Expect("fault none");

    bench::Print(bench::Measure(
        "rf_init + rf_exit, answering reader", std::max(1, runs / 5),
        [] {
            const int32_t handle = rf_init(kPort, kBaud);
            return handle > 0 && rf_exit(handle) == ICCRF_OK;
        },
        &reader, kBaud));

    const int32_t handle = rf_init(kPort, kBaud);
    if (handle <= 0) {
        std::fprintf(stderr, "rf_init failed: %d\n", handle);
        return 1;
    }
    unsigned char status[50];
    bench::Print(bench::Measure(
        "rf_get_status", runs, [&] { return rf_get_status(handle, status) == ICCRF_OK; }, &reader, kBaud));
    unsigned char snr[4];
    bench::Print(bench::Measure(
        "rf_card, card present", runs, [&] { return rf_card(handle, 0, snr) == ICCRF_OK; }, &reader, kBaud,
        kSelectRfMs));
    reader.RemoveCard();
    // Three select attempts of about 1 ms each find nothing.
    bench::Print(bench::Measure(
        "rf_card, no card", std::max(1, runs / 5), [&] { return rf_card(handle, 0, snr) == ICCRF_ENOCARD; }, &reader,
        kBaud, 3.0));
    rf_exit(handle);

    // What the search does on a port mapped to a PC/SC reader.
    const char *const pcscProbe = "rf_probe + rf_get_status + rf_exit, PC/SC";
    vcard::PcscFixture *pcsc = nullptr;
    try {
        pcsc = &vcard::PcscFixture::Shared();
    } catch (const vcard::Unavailable &why) {
        std::printf("%-44s skipped: %s\n", pcscProbe, why.what());
        return 0;
    }
    pcsc->MapPort(kPcscPort);
    bench::Print(bench::Measure(pcscProbe, runs, [&] {
        const int32_t pcscHandle = rf_probe(kPcscPort, kBaud);
        return pcscHandle > 0 && rf_get_status(pcscHandle, status) == ICCRF_OK && rf_exit(pcscHandle) == ICCRF_OK;
    }));
    return 0;
}
