/*
 * Answers lookups, message texts and availability checks from one constant table of reader kinds.
 * Port map entries keep pointers to its rows, which stay valid because the table has static
 * storage. A lookup ignores the system, so it also finds kinds that only KindRefusal rules out.
 */
#include "devices/iccrf/ReaderKinds.h"

#include "devices/iccrf/ReaderBackend.h"

#include <array>
#include <cctype>

namespace iccrf {
namespace {

// prefix, built-in open, module, systems, why not elsewhere
const std::array kKinds {
    ReaderKind { "", OpenSerialPn532, "", kPosixSystems | kWindows, "" },
    ReaderKind { "pcsc", nullptr, "pcsc", kPosixSystems | kWindows, "" },
    ReaderKind { "nfc", nullptr, "nfc", kPosixSystems, "there is no libnfc for it" },
};

} // namespace

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts keep bytes above 127 from reaching tolower as negative values, which it does
        // not accept.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::span<const ReaderKind> ReaderKinds()
{
    return kKinds;
}

const ReaderKind &SerialKind()
{
    // Picked by position, so the serial row must stay first in kKinds.
    return kKinds.front();
}

const ReaderKind *FindReaderKind(std::string_view prefix)
{
    // Without this an empty prefix would match the serial row, whose own prefix is empty.
    if (prefix.empty())
        return nullptr;
    for (const ReaderKind &kind : kKinds) {
        if (SameLetters(kind.Prefix, prefix))
            return &kind;
    }
    return nullptr;
}

std::string KnownPrefixes()
{
    std::string names;
    for (const ReaderKind &kind : kKinds) {
        if (kind.Prefix.empty())
            continue;
        if (!names.empty())
            names += ", ";
        names += std::string(kind.Prefix) + ":";
    }
    return names;
}

std::optional<std::string> KindRefusal(const ReaderKind &kind)
{
    if (kind.Systems & ThisSystem())
        return std::nullopt;
    // For nfc on Windows, 1 & 2 is 0, served becomes " or to a pcsc:", and the message ends "a
    // serial line or to a pcsc: reader".
    std::string served;
    for (const ReaderKind &other : kKinds) {
        if (!other.Prefix.empty() && (other.Systems & ThisSystem()))
            served += std::string(served.empty() ? " or to a " : " or ") + std::string(other.Prefix) + ":";
    }
    return std::string(kind.Prefix) + ": ports are not available on " + std::string(ThisSystemName()) + " ("
        + std::string(kind.Unserved) + "); map the port to a serial line" + served + (served.empty() ? "" : " reader");
}

} // namespace iccrf
