// card_bench: the time and the bytes on the wire of issuing one management
// card (rf_card + WriteManageCard) with the reader emulator paced at 115200
// baud, beside the floor: the frames of select, authentication, record
// write, trailer write and read-back at 86.8 us a byte, plus the card's RF
// times.
//
//   card_bench [runs]     (default 20 runs per case)
#include "shared/ShareApi.h"
#include "tools/emulator/EmulatorFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t Baud = 115200;
constexpr double ByteMs = 10.0 / Baud * 1000.0; // 8N1: ten bit times a byte

// A PN532 normal information frame around n bytes of command or answer data
// (TFI included): preamble, start code, LEN, LCS, data, DCS, postamble.
constexpr int Frame(int data)
{
    return 6 + data + 1;
}
constexpr int Ack = 6;
// Command frame, the reader's ACK, answer frame.
constexpr int Exchange(int command, int answer)
{
    return Frame(command) + Ack + Frame(answer);
}

// InListPassiveTarget for one type A card; the answer carries a 4-byte UID.
constexpr int SelectBytes = Exchange(4, 12);
// InDataExchange: authentication (key and UID), write (16 bytes), read.
constexpr int AuthBytes = Exchange(14, 3);
constexpr int WriteBytes = Exchange(20, 3);
constexpr int ReadBytes = Exchange(4, 19);
// The card's own times, as the emulator models a MIFARE Classic card.
constexpr double SelectRfMs = 2.5, AuthRfMs = 2.0, WriteRfMs = 6.0, ReadRfMs = 1.5;

constexpr double FloorMs(int bytes, double rfMs)
{
    return bytes * ByteMs + rfMs;
}

struct Figures
{
    double MedianMs = 0, MinMs = 0;
    uint64_t Bytes = 0;
    int Failures = 0;
};

// issuedBefore: the card is issued once before the measured issue; inRun:
// and once more, so that the library has just opened a card like it with
// the customer key, as in a run of such cards.
Figures Measure(emu::EmulatorFixture &reader, int32_t handle, int runs, bool issuedBefore, bool inRun)
{
    unsigned char serial[4] {}, unit[3] { 0x12, 0x34, 0x00 }, identity[4] { 0xFF, 0xFF, 0xFF, 0xFF };
    std::vector<double> times;
    Figures f;
    for (int i = 0; i < runs; ++i) {
        const std::string dump = reader.Dir() + "/bench" + std::to_string(i) + (issuedBefore ? "i" : "b") + ".mfd";
        reader.PlaceBlankCard(dump);
        for (int before = issuedBefore ? (inRun ? 2 : 1) : 0; before > 0; --before) {
            if ((rf_card(handle, 0, serial) & 0xFFFF) != 0
                || WriteManageCard(handle, unit, serial, 1, 1, 0xFF, 0xAA, identity, 1) != 0)
                ++f.Failures;
        }
        const auto [rx0, tx0] = reader.Bytes();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = (rf_card(handle, 0, serial) & 0xFFFF) == 0
            && WriteManageCard(handle, unit, serial, 0x010203, 1, 0xFF, 0xAA, identity, 1) == 0;
        const auto end = std::chrono::steady_clock::now();
        const auto [rx1, tx1] = reader.Bytes();
        if (!ok)
            ++f.Failures;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        f.Bytes = (rx1 - rx0) + (tx1 - tx0);
    }
    std::sort(times.begin(), times.end());
    f.MedianMs = times[times.size() / 2];
    f.MinMs = times.front();
    return f;
}

void Print(const char *name, const Figures &f, int floorBytes, double floorMs)
{
    std::printf("%-28s %8.2f ms (min %6.2f)  %5llu bytes   floor %6.2f ms %4d bytes   %.2fx floor%s\n", name,
        f.MedianMs, f.MinMs, static_cast<unsigned long long>(f.Bytes), floorMs, floorBytes, f.MedianMs / floorMs,
        f.Failures ? "   FAILURES" : "");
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

    // The floor of a card issue: select, authenticate, write the record,
    // write the trailer, read the record back.
    const int floorBytes = SelectBytes + AuthBytes + 2 * WriteBytes + ReadBytes;
    const double floorMs = FloorMs(floorBytes, SelectRfMs + AuthRfMs + 2 * WriteRfMs + ReadRfMs);
    // A card issued before: its trailer stays, so one write less.
    const int reissueFloorBytes = SelectBytes + AuthBytes + WriteBytes + ReadBytes;
    const double reissueFloorMs = FloorMs(reissueFloorBytes, SelectRfMs + AuthRfMs + WriteRfMs + ReadRfMs);

    std::printf("card issue at %d baud (%.1f us a byte), median of %d runs\n", Baud, ByteMs * 1000, runs);
    const Figures blank = Measure(reader, handle, runs, false, false);
    Print("blank card", blank, floorBytes, floorMs);
    const Figures issuedInRun = Measure(reader, handle, runs, true, true);
    Print("issued card, in a run", issuedInRun, reissueFloorBytes, reissueFloorMs);
    const Figures issuedAfterBlank = Measure(reader, handle, runs, true, false);
    Print("issued card after a blank", issuedAfterBlank, reissueFloorBytes, reissueFloorMs);
    rf_exit(handle);
    return blank.Failures + issuedInRun.Failures + issuedAfterBlank.Failures ? 1 : 0;
}
