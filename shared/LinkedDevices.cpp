#include "shared/LinkedDevices.h"

#include "shared/ShareApi.h"

namespace {

class TLinkedDevices final : public TDeviceApi
{
public:
    int32_t rf_init(int32_t port, int32_t baud) override { return ::rf_init(port, baud); }
    int32_t rf_exit(int32_t icdev) override { return ::rf_exit(icdev); }
    int32_t rf_beep(int32_t icdev, int32_t msec) override { return ::rf_beep(icdev, msec); }
    int32_t rf_card(int32_t icdev, int32_t mode, unsigned char *snr) override { return ::rf_card(icdev, mode, snr); }

    int32_t WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
        int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
        void *context) override
    {
        return ::WriteManageCardGated(
            icdev, unitCode, snr, cardNo, version, subCode, funcAttr, pid, flag, gate, context);
    }
    int32_t ReadManageCard(int32_t icdev, unsigned char *snr, unsigned char *unitCode, int32_t *cardNo) override
    {
        return ::ReadManageCard(icdev, snr, unitCode, cardNo);
    }
    int32_t SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6) override
    {
        return ::SetPin(sector, byte1, byte2, key6);
    }
    int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key) override
    {
        return ::Des_Decrypt(out, in, key);
    }
};

} // namespace

TDeviceApi &LinkedDevices()
{
    static TLinkedDevices devices;
    return devices;
}
