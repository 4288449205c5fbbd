#include "FakeDevices.h"

#include "shared/ShareApi.h"

#include <algorithm>

FakeDevices Fake;

std::array<uint8_t, 8> FakeDesBlock(const std::array<uint8_t, 8> &block, const std::array<uint8_t, 8> &key)
{
    std::array<uint8_t, 8> out {};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = block[i] ^ key[i];
    return out;
}

extern "C" {

int32_t rf_init(int32_t port, int32_t baud)
{
    Fake.Inits.emplace_back(port, baud);
    return Fake.InitResult;
}

// The search's open, counted with the window's.
int32_t rf_probe(int32_t port, int32_t baud)
{
    return rf_init(port, baud);
}

int32_t rf_exit(int32_t icdev)
{
    Fake.Exits.push_back(icdev);
    return 0;
}

int32_t rf_get_status(int32_t, unsigned char *status)
{
    std::fill(status, status + 50, 0);
    return 1; // no reader answers a search
}

int32_t rf_beep(int32_t, int32_t)
{
    return 0;
}

int32_t rf_card(int32_t icdev, int32_t, unsigned char *snr)
{
    Fake.Cards.push_back(icdev);
    if (Fake.CardResult == 0)
        std::copy(Fake.Serial.begin(), Fake.Serial.end(), snr);
    return Fake.CardResult;
}

int32_t WriteManageCard(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo, int32_t version,
    int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag)
{
    if (Fake.DuringWrite)
        Fake.DuringWrite();
    FakeDevices::Write w {};
    w.Handle = icdev;
    std::copy(unitCode, unitCode + 3, w.UnitCode.begin());
    std::copy(snr, snr + 4, w.Serial.begin());
    w.CardNo = cardNo;
    w.Version = version;
    w.SubCode = subCode;
    w.FuncAttr = funcAttr;
    std::copy(pid, pid + 4, w.PersonId.begin());
    w.Flag = flag;
    Fake.Writes.push_back(w);
    return Fake.WriteResult;
}

// The gate is asked where the real library asks it: the card found and
// open, nothing written yet.
int32_t WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
    int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
    void *context)
{
    ++Fake.GatedWrites;
    // The real library finds a missing pin, a bad argument, a lifted card
    // or a wrong key before it asks the gate.
    if (Fake.WriteResult >= -4 && Fake.WriteResult < 0)
        return Fake.WriteResult;
    if (gate && gate(context) != 0)
        return -9;
    return WriteManageCard(icdev, unitCode, snr, cardNo, version, subCode, funcAttr, pid, flag);
}

int32_t ReadManageCard(int32_t, unsigned char *, unsigned char *unitCode, int32_t *cardNo)
{
    ++Fake.Reads;
    if (Fake.ReadResult == 0) {
        std::copy(Fake.ReadUnitCode.begin(), Fake.ReadUnitCode.end(), unitCode);
        *cardNo = Fake.ReadCardNo;
    }
    return Fake.ReadResult;
}

int32_t SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6)
{
    FakeDevices::Pin p {};
    p.Sector = sector;
    p.Byte1 = byte1;
    p.Byte2 = byte2;
    std::copy(key6, key6 + 6, p.Key.begin());
    Fake.Pins.push_back(p);
    return 0;
}
}
