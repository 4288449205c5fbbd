// Figures for reader operations on the emulator: wall time per call and the
// bytes the call put on the line both ways, beside the floor the line and
// the card allow (every byte at its byte time, plus the card's RF time).
// reader_bench prints the probe and select figures; a benchmark of a longer
// card operation measures it with the same Measure() and Print().
#pragma once

#include "tests/fixtures/EmulatorFixture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace bench {

struct Figure
{
    std::string Name;
    int Runs = 0;
    double MedianMs = 0, MeanMs = 0, MaxMs = 0;
    double BytesPerRun = 0; // host to reader and back, 0 without an emulator
    double FloorMs = 0; // 0 when no floor applies
};

// Runs call runs times and measures it; with reader given, counts the bytes
// on its line and sets the floor from them at baud plus rfMs per call (a
// negative rfMs: no floor, as for a call that ends in a timeout).
// A call that returns false stops the run with an error message on stderr.
Figure Measure(const std::string &name, int runs, const std::function<bool()> &call,
    emu::EmulatorFixture *reader = nullptr, int32_t baud = 115200, double rfMs = 0);

void PrintHeader();
void Print(const Figure &figure);

} // namespace bench
