// What serves each port number. Port n (0 is COM1) is the serial line
// /dev/ttyS<n> (on Windows COM<n+1>) unless the library's configuration file maps it elsewhere:
// "iccrf.conf" in the program directory, or the file that the environment
// variable ICCRF_CONF names. One line a port:
//   COM3=/dev/ttyUSB0          a PN532 on that serial line
//   COM4=pcsc:ACR122           the first PC/SC reader whose name contains "ACR122"
//   COM5=nfc:pn53x_usb         the device libnfc opens for that connection string
// The kinds and what serves them are in ReaderKinds.h. Blank lines and lines
// starting with '#' or ';' are ignored; the last line for a port wins. A line
// with an unknown kind ("foo:...") or nothing after its kind ("pcsc:") is
// ignored, so the port keeps what it had before it; the open says why on
// standard error.
#pragma once

#include "devices/iccrf/ReaderKinds.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace iccrf {

struct PortEntry
{
    const ReaderKind *Kind = &SerialKind();
    // A device path: the path. pcsc: part of the reader's name. nfc: the
    // libnfc connection string.
    std::string Target;
};

// The configuration file in use: $ICCRF_CONF, else iccrf.conf beside the
// running program.
std::string ConfigFilePath();

// The device a port is when the configuration maps it nowhere: /dev/ttyS<n>
// on POSIX systems, \\.\COM<n+1> on Windows.
std::string DefaultSerialPath(int32_t port);

// The entry of port in the configuration text (the file's content). When
// ignored is given, it gets why the last line for port that was ignored
// was, or stays as it is when none was.
PortEntry PortEntryIn(std::string_view configText, int32_t port, std::string *ignored = nullptr);

// The entry of port, from the configuration file if there is one.
PortEntry PortEntryOf(int32_t port);

} // namespace iccrf
