/* slow_fsync: a disk whose flush takes longer, for the journal's figures on
   a machine whose own disk flushes in a fraction of a millisecond. Loaded
   with LD_PRELOAD, it waits SLOW_FSYNC_US microseconds before each fsync and
   fdatasync, then flushes as the C library would. Not part of the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static void wait_as_a_slow_disk(void)
{
    const char *text = getenv("SLOW_FSYNC_US");
    const long us = text ? atol(text) : 0;
    if (us <= 0)
        return;
    struct timespec left = { us / 1000000, (us % 1000000) * 1000 };
    while (nanosleep(&left, &left) != 0) { }
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    wait_as_a_slow_disk();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    wait_as_a_slow_disk();
    return real(fd);
}
