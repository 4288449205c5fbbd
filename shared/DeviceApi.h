// The device functions (ShareApi.h) that the card writing and the main
// window call, as an object. The program hands on the one bound to the
// linked libraries (LinkedDevices.h); a test hands on a recording one of its
// own, so that two windows in one process can talk to readers of their own.
// Each member is the import of the same name, same arguments, same result;
// a call may come from any thread, one at a time per reader.
#pragma once

#include <cstdint>

class TDeviceApi
{
public:
    virtual ~TDeviceApi() = default;

    // Reader device library.
    virtual int32_t rf_init(int32_t port, int32_t baud) = 0;
    virtual int32_t rf_exit(int32_t icdev) = 0;
    virtual int32_t rf_beep(int32_t icdev, int32_t msec) = 0;
    virtual int32_t rf_card(int32_t icdev, int32_t mode, unsigned char *snr) = 0;

    // Card library.
    virtual int32_t WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
        int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
        void *context)
        = 0;
    virtual int32_t ReadManageCard(int32_t icdev, unsigned char *snr, unsigned char *unitCode, int32_t *cardNo) = 0;
    virtual int32_t SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6) = 0;
    virtual int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key) = 0;
};
