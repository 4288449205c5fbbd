// The kernel's own termios2, which <termios.h> hides: a host may set any
// rate as a number of its own (BOTHER), as Wine 10's comm driver does for
// every rate, and only termios2 carries that number.
#include "tools/emulator/LineSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int32_t LineSpeedNumber(int fd)
{
    termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return static_cast<int32_t>(tio.c_ospeed);
}
