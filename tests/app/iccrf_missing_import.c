/* A reader library that lacks rf_beep, one of the functions the program
   imports: the program must refuse to start with it. The other functions
   are there so that nothing else is missing. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int rf_init(int port, int baud)
{
    return (void)port, (void)baud, -1;
}
EXPORT int rf_probe(int port, int baud)
{
    return (void)port, (void)baud, -1;
}
EXPORT int rf_exit(int icdev)
{
    return (void)icdev, 0;
}
EXPORT int rf_get_status(int icdev, unsigned char *status)
{
    return (void)icdev, (void)status, -1;
}
EXPORT int rf_card(int icdev, int mode, unsigned char *snr)
{
    return (void)icdev, (void)mode, (void)snr, -1;
}
EXPORT int rf_authentication_key(int icdev, int mode, int block, unsigned char *key)
{
    return (void)icdev, (void)mode, (void)block, (void)key, -1;
}
EXPORT int rf_read(int icdev, int block, unsigned char *data)
{
    return (void)icdev, (void)block, (void)data, -1;
}
EXPORT int rf_write(int icdev, int block, unsigned char *data)
{
    return (void)icdev, (void)block, (void)data, -1;
}
EXPORT int rf_halt(int icdev)
{
    return (void)icdev, 0;
}
