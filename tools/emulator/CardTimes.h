// Time the card and the reader's RF front end take for one operation at
// 106 kbps, counted by the emulator only when the line is paced:
// REQA/anticollision/select, the three-pass authentication, a read, a write
// (two exchanges and the EEPROM's programming time), one select attempt that
// nobody answers. The benchmarks build their floor from the same figures.
#pragma once

#include <chrono>

namespace emu::card_time {

inline constexpr std::chrono::microseconds Select { 2500 };
inline constexpr std::chrono::microseconds Auth { 2000 };
inline constexpr std::chrono::microseconds Read { 1500 };
inline constexpr std::chrono::microseconds Write { 6000 };
inline constexpr std::chrono::microseconds EmptySelect { 1000 };

} // namespace emu::card_time
