// The kinds of reader a port map entry can name, one row a kind. A new kind
// is a row in ReaderKinds.cpp and the file of its backend: a function of the
// library, or a module beside it that exports iccrf_module_open
// (ReaderBackend.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace iccrf {

class ReaderBackend;
enum class RateSearch;

// The systems a kind is served on, as bits.
enum SystemBits : unsigned { kPosixSystems = 1u << 0, kWindows = 1u << 1 };

using BuiltInOpen
    = int32_t (*)(const std::string &target, int32_t baud, RateSearch rates, std::unique_ptr<ReaderBackend> &out);

struct ReaderKind
{
    // The word before the colon in the port map ("pcsc" in COM4=pcsc:ACR122),
    // matched without regard to case; empty for the kind a device path names.
    std::string_view Prefix;
    // A backend of the library itself; nullptr for one in a module.
    BuiltInOpen Open = nullptr;
    // The module's name between "iccrf_" and the system's suffix
    // (libiccrf_pcsc.so, iccrf_pcsc.dll); empty for a backend of the library.
    std::string_view Module;
    unsigned Systems = kPosixSystems | kWindows;
    // Why the systems outside Systems cannot serve the kind.
    std::string_view Unserved;
};

std::span<const ReaderKind> ReaderKinds();

// The kind of a bare device path: a PN532 on that serial line.
const ReaderKind &SerialKind();

// The kind a port map prefix names, or nullptr.
const ReaderKind *FindReaderKind(std::string_view prefix);

// Whether two names are the same but for the case of their ASCII letters.
bool SameLetters(std::string_view a, std::string_view b);

// Every prefix, for messages: "pcsc:, nfc:".
std::string KnownPrefixes();

// The system this library was built for, one of SystemBits, and its name
// (PortMap_posix.cpp, PortMap_win32.cpp).
unsigned ThisSystem();
std::string_view ThisSystemName();

// Why this system cannot serve a kind, or nothing when it can.
std::optional<std::string> KindRefusal(const ReaderKind &kind);

} // namespace iccrf
