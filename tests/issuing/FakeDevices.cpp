/*
 * Answers the device calls from fields the test sets and appends each open, close, search, write
 * and pin to a plain vector with no lock, so a test reads those once the calling thread is done
 * with them. The hooks run on the caller's thread. A write passes the gate first and reaches the
 * recording step only if let through.
 */
#include "FakeDevices.h"

#include <algorithm>

std::array<uint8_t, 8> FakeDesBlock(const std::array<uint8_t, 8> &block, const std::array<uint8_t, 8> &key)
{
    std::array<uint8_t, 8> out {};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = block[i] ^ key[i];
    return out;
}

int32_t FakeDevices::rf_init(int32_t port, int32_t baud)
{
    // The hook runs before the record and before InitResult is read, so a held open is missing
    // from Inits until it is released.
    if (DuringInit)
        DuringInit();
    Inits.emplace_back(port, baud);
    return InitResult;
}

int32_t FakeDevices::rf_exit(int32_t icdev)
{
    Exits.push_back(icdev);
    if (AfterExit)
        AfterExit();
    return 0;
}

int32_t FakeDevices::rf_beep(int32_t, int32_t)
{
    return 0;
}

int32_t FakeDevices::rf_card(int32_t icdev, int32_t, unsigned char *snr)
{
    if (DuringCard)
        DuringCard();
    Cards.push_back(icdev);
    // A failed search leaves the caller's serial buffer untouched; a successful one needs room for
    // 4 bytes.
    if (CardResult == 0)
        std::copy(Serial.begin(), Serial.end(), snr);
    return CardResult;
}

int32_t FakeDevices::write(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo, int32_t version,
    int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag)
{
    if (DuringWrite)
        DuringWrite();
    Write w {};
    w.Handle = icdev;
    std::copy(unitCode, unitCode + 3, w.UnitCode.begin());
    std::copy(snr, snr + 4, w.Serial.begin());
    w.CardNo = cardNo;
    w.Version = version;
    w.SubCode = subCode;
    w.FuncAttr = funcAttr;
    std::copy(pid, pid + 4, w.PersonId.begin());
    w.Flag = flag;
    Writes.push_back(w);
    return WriteResult;
}

// The gate is asked where the real library asks it: the card found and
// open, nothing written yet.
int32_t FakeDevices::WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
    int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
    void *context)
{
    ++GatedWrites;
    // The real library finds a missing pin, a bad argument, a lifted card
    // or a wrong key before it asks the gate.
    if (WriteResult >= -4 && WriteResult < 0)
        return WriteResult;
    // A null gate lets the write through. A refusal returns -9 with Writes unchanged and
    // DuringWrite not run. A WriteResult outside -4 to -1, such as -5, gets past the gate and is
    // recorded before it is returned.
    if (gate && gate(context) != 0)
        return -9;
    return write(icdev, unitCode, snr, cardNo, version, subCode, funcAttr, pid, flag);
}

int32_t FakeDevices::ReadManageCard(int32_t, unsigned char *, unsigned char *unitCode, int32_t *cardNo)
{
    ++Reads;
    if (ReadResult == 0) {
        std::copy(ReadUnitCode.begin(), ReadUnitCode.end(), unitCode);
        *cardNo = ReadCardNo;
    }
    return ReadResult;
}

int32_t FakeDevices::SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6)
{
    Pin p {};
    p.Sector = sector;
    p.Byte1 = byte1;
    p.Byte2 = byte2;
    std::copy(key6, key6 + 6, p.Key.begin());
    Pins.push_back(p);
    return 0;
}

// FakeDesBlock, its own inverse.
int32_t FakeDevices::Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    // Each byte is read before its own place is written, so out and in may be the same buffer.
    // With key byte C3, 5A becomes 99, and 99 becomes 5A again.
    for (int i = 0; i < 8; ++i)
        out[i] = in[i] ^ key[i];
    return 0;
}
