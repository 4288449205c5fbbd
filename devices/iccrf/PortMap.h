// Which device path serves each port number. Port n (0 is COM1) is
// /dev/ttyS<n> unless the library's configuration file names another path:
// "iccrf.conf" in the program directory, or the file that the environment
// variable ICCRF_CONF names. Lines read "COM3=/dev/ttyUSB0"; blank lines and
// lines starting with '#' or ';' are ignored; the last line for a port wins.
#pragma once

#include <cstdint>
#include <string>

namespace iccrf {

// The configuration file in use: $ICCRF_CONF, else iccrf.conf beside the
// running program.
std::string ConfigFilePath();

// The device path of port in the configuration text (the file's content).
std::string DevicePathIn(const std::string &configText, int32_t port);

// The device path of port, from the configuration file if it has one.
std::string DevicePath(int32_t port);

} // namespace iccrf
