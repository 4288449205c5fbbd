// baud_bench: cards issued per minute at each serial rate of a PN532 (the
// emulator paced at the line's rate, card RF times included): the median
// time of one issue (rf_card + WriteManageCard of a blank card) and what it
// makes in a minute. The reader library switches the chip from its
// power-up rate, as on a real reader.
//
//   baud_bench [cards]     (default 20 cards a rate)
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    const int cards = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    unsigned char digits[6] { 1, 2, 3, 4, 5, 6 };
    SetPin(3, 0x5A, 0xC3, digits);
    std::printf("cards issued at each rate, median of %d blank cards a rate\n", cards);
    std::printf("%-8s %12s %14s\n", "baud", "ms a card", "cards a minute");
    int failures = 0;
    for (const int32_t baud : { 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 }) {
        emu::EmulatorOptions options;
        options.PaceBaud = 115200; // the chip's power-up rate; the pace follows it to baud
        emu::EmulatorFixture reader(options);
        reader.MapPort(0);
        const int32_t handle = rf_init(0, baud);
        if (handle <= 0) {
            std::fprintf(stderr, "baud_bench: rf_init at %d failed (%d)\n", baud, handle);
            return 1;
        }
        unsigned char serial[4] {}, unit[3] { 0x12, 0x34, 0x00 }, identity[4] { 0xFF, 0xFF, 0xFF, 0xFF };
        std::vector<double> times;
        for (int i = 0; i < cards; ++i) {
            reader.PlaceBlankCard(reader.Dir() + "/card" + std::to_string(i) + ".mfd");
            const auto start = std::chrono::steady_clock::now();
            const bool ok = (rf_card(handle, 0, serial) & 0xFFFF) == 0
                && WriteManageCard(handle, unit, serial, i + 1, 1, 0xFF, 0xAA, identity, 1) == 0;
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            failures += ok ? 0 : 1;
        }
        rf_exit(handle);
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%-8d %12.2f %14.0f\n", baud, median, 60000.0 / median);
    }
    if (failures)
        std::fprintf(stderr, "baud_bench: %d issues failed\n", failures);
    return failures ? 1 : 0;
}
