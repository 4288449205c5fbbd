// One kind of reader behind the library's C functions. The handle table
// holds one backend per open port; which backend serves a port is the port
// map entry's kind (PortMap.h). Every call returns ICCRF_OK or a negative
// ICCRF_E* code; a call is never made on a backend concurrently (the handle's
// lock serialises them) and every call ends within a bounded time.
#pragma once

#include "devices/iccrf/PortMap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace iccrf {

class ReaderBackend
{
public:
    virtual ~ReaderBackend() = default;

    // A short text on the reader for rf_get_status; fails when the reader
    // does not answer.
    virtual int32_t Status(std::string &text) = 0;
    // Sounds the reader's buzzer for about msec milliseconds (0 to 1000), or
    // succeeds silently on a reader that offers no standard way to.
    virtual int32_t Beep(int32_t msec) = 0;
    // Selects one MIFARE Classic card and gives its 4-byte UID (the last 4
    // bytes of a longer one); ICCRF_ENOCARD when none answers.
    virtual int32_t SelectCard(std::array<uint8_t, 4> &uid) = 0;
    virtual int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key) = 0;
    virtual int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data) = 0;
    virtual int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data) = 0;
    // Puts the selected card to sleep; ICCRF_ENOCARD when none is selected.
    virtual int32_t Release() = 0;
};

// Where an open looks for a PN532 that does not answer at the rate asked
// for: at its power-up rate only (a probe, which must be quick on a silent
// port), or at each of its rates.
enum class RateSearch { PowerUpRate, EveryRate };

// Opens the reader of a port map entry. baud is the serial line's rate; the
// other kinds have no line of their own and use neither it nor rates.
int32_t OpenBackend(const PortEntry &entry, int32_t baud, RateSearch rates, std::unique_ptr<ReaderBackend> &out);

// The serial PN532 backend, part of the library.
int32_t OpenSerialPn532(const std::string &path, int32_t baud, RateSearch rates, std::unique_ptr<ReaderBackend> &out);

// The PC/SC and libnfc backends are modules beside the library
// (libiccrf_pcsc.so, libiccrf_nfc.so; ReaderKinds.cpp names them), loaded
// when a port of their kind is first opened, so that a program on a serial reader never loads pcsc-lite
// or libnfc. Each exports iccrf_module_open (below); on ICCRF_OK *out is a
// new backend, which the library deletes. A module stays loaded once loaded.
using ModuleOpenFn = int32_t (*)(const char *target, ReaderBackend **out);
constexpr const char *kModuleOpenName = "iccrf_module_open";

// Loads the module file from the library's own folder (the program's folder
// as installed, the build's bin/ in the tree) and finds its entry; nullptr
// when either cannot be had. Modules_posix.cpp, Modules_win32.cpp.
ModuleOpenFn LoadModuleEntry(const char *file);

} // namespace iccrf

extern "C" __attribute__((visibility("default"))) int32_t iccrf_module_open(
    const char *target, iccrf::ReaderBackend **out);
