// What serves each port number. Port n (0 is COM1) is the serial line
// /dev/ttyS<n> (on Windows COM<n+1>) unless the library's configuration file maps it elsewhere:
// "iccrf.conf" in the program directory, or the file that the environment
// variable ICCRF_CONF names. One line a port:
//   COM3=/dev/ttyUSB0          a PN532 on that serial line
//   COM4=pcsc:ACR122           the first PC/SC reader whose name contains "ACR122"
//   COM5=nfc:pn53x_usb         the device libnfc opens for that connection string
// Blank lines and lines starting with '#' or ';' are ignored; the last line
// for a port wins. A line with an unknown kind ("foo:...") or nothing after
// its kind ("pcsc:") is ignored, so the port keeps what it had before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace iccrf {

struct PortEntry
{
    enum class Kind { Serial, Pcsc, Nfc };
    Kind Type = Kind::Serial;
    // Serial: the device path. Pcsc: part of the reader's name. Nfc: the
    // libnfc connection string.
    std::string Target;
};

// The configuration file in use: $ICCRF_CONF, else iccrf.conf beside the
// running program.
std::string ConfigFilePath();

// The device a port is when the configuration maps it nowhere: /dev/ttyS<n>
// on POSIX systems, \\.\COM<n+1> on Windows.
std::string DefaultSerialPath(int32_t port);

// Why this system cannot serve a kind of entry (Windows has no libnfc), or
// nothing when it can.
std::optional<std::string> KindRefusal(PortEntry::Kind kind);

// The entry of port in the configuration text (the file's content).
PortEntry PortEntryIn(std::string_view configText, int32_t port);

// The entry of port, from the configuration file if there is one.
PortEntry PortEntryOf(int32_t port);

} // namespace iccrf
