// card_timing: the time of one management card (rf_card, WriteManageCard)
// on a reader port opened once, for each of a number of runs, with the
// median: what card_bench measures on Linux, here for the Windows build on
// the same emulator (tests/windows/card-timing.sh).
//
//   card_timing <port> [runs]     (port 2 is COM3; default 10 runs)
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: card_timing <port> [runs]\n");
        return 2;
    }
    const int32_t port = std::atoi(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    unsigned char key[6] = { 9, 8, 7, 6, 5, 4 };
    if (SetPin(3, 0x3C, 0xA7, key) != 0) {
        std::fprintf(stderr, "card_timing: SetPin failed\n");
        return 1;
    }
    const int32_t handle = rf_init(port, 115200);
    if (handle <= 0) {
        std::fprintf(stderr, "card_timing: rf_init(%d) failed: %d\n", port, handle);
        return 1;
    }
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        unsigned char serial[4] = {};
        unsigned char unitCode[3] = { 0x12, 0x34, 0x56 };
        unsigned char identity[4] = { 0xA1, 0xB2, 0xC3, 0xD4 };
        const auto start = std::chrono::steady_clock::now();
        const int32_t found = rf_card(handle, 0, serial) & 0xFFFF;
        const int32_t written = found == 0 ? WriteManageCard(handle, unitCode, serial,
                                                 0x000100 + static_cast<uint32_t>(run), 0x01, 0xFF, 0xAA, identity, 1)
                                           : found;
        if (written != 0) {
            std::fprintf(stderr, "card_timing: the card was not written: %d\n", written);
            rf_exit(handle);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::printf("card %d: %.1f ms\n", run + 1, ms.back());
    }
    rf_exit(handle);
    std::sort(ms.begin(), ms.end());
    std::printf("per card: median %.1f ms, min %.1f ms, max %.1f ms over %d cards\n", ms[ms.size() / 2], ms.front(),
        ms.back(), runs);
    return 0;
}
