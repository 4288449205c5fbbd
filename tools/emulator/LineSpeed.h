// The output speed of a serial line as a number of bits a second, also
// where it was set as a number rather than one of the B* codes; 0 where it
// cannot be read. Linux only: the emulator serves a pty.
#pragma once

#include <cstdint>

int32_t LineSpeedNumber(int fd);
