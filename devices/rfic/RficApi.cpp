// The C functions of the card library. Each catches everything: no
// exception may leave the library.
#include "devices/iccrf/iccrf_ext.h"
#include "devices/rfic/CardIssue.h"
#include "devices/rfic/Des.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#pragma GCC visibility push(default)
#include "shared/ShareApi.h"
#pragma GCC visibility pop

namespace {

// SetPin is called on the window's thread; the card write may come from any.
class PinStore
{
public:
    void Set(const rfic::SectorPin &pin)
    {
        std::lock_guard lock(m_mutex);
        m_pin = pin;
    }
    // Hands out a copy made under the lock, so a card operation keeps one consistent PIN even if
    // SetPin runs meanwhile.
    std::optional<rfic::SectorPin> Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_pin;
    }

private:
    mutable std::mutex m_mutex;
    // Empty until the first SetPin, which is how the card functions know to answer IssueNoPin.
    std::optional<rfic::SectorPin> m_pin;
};

PinStore &pinStore()
{
    // Built on first use; the language makes that initialisation safe when several threads arrive
    // together.
    static PinStore store;
    return store;
}

// Which key opened the last card, shared by every caller of the library.
std::atomic<bool> customerKeyFirst { false };

// The card selected by the last rf_card on a reader handle.
class ReaderCard final : public rfic::CardAccess
{
public:
    explicit ReaderCard(int32_t icdev)
        : m_icdev(icdev)
    {
    }
    // Only the low 16 bits of the result decide here, while the other calls compare the whole
    // value with 0.
    bool Reselect(rfic::CardSerial &serial) override { return (rf_card(m_icdev, 0, serial.data()) & 0xFFFF) == 0; }
    bool AuthenticateKeyA(int block, const rfic::MifareKey &key) override
    {
        return rf_authentication_key(m_icdev, 0, block, key.data()) == 0;
    }
    bool Read(int block, rfic::CardBlock &data) override { return rf_read(m_icdev, block, data.data()) == 0; }
    bool Write(int block, const rfic::CardBlock &data) override { return rf_write(m_icdev, block, data.data()) == 0; }

private:
    int32_t m_icdev = 0;
};

// All three buffers are 8 bytes long. Input and key are copied before out is written, so out may
// be the same buffer as either. When the cipher fails, out receives zeros; with a null argument
// nothing is written.
int32_t desCall(bool encrypt, unsigned char *out, const unsigned char *in, const unsigned char *key)
{
    if (!out || !in || !key)
        return -1;
    try {
        rfic::DesBlock k, i, o;
        std::copy_n(key, 8, k.begin());
        std::copy_n(in, 8, i.begin());
        const bool ok = encrypt ? rfic::DesEncryptBlock(k, i, o) : rfic::DesDecryptBlock(k, i, o);
        std::copy(o.begin(), o.end(), out);
        return ok ? 0 : -1;
    } catch (...) {
        std::fill_n(out, 8, 0);
        return -1;
    }
}

} // namespace

extern "C" {

// Only stores the PIN; no card is touched and the sector is not checked. Sector 16 is accepted
// here and shows up later, as IssueBadArgument when writing and IssueReadFailed when reading.
int32_t SetPin(int32_t sector, int32_t byte1, int32_t byte2, unsigned char *key6)
{
    if (!key6)
        return rfic::IssueBadArgument;
    try {
        rfic::SectorPin pin;
        pin.Sector = sector;
        pin.Byte1 = static_cast<uint8_t>(byte1);
        pin.Byte2 = static_cast<uint8_t>(byte2);
        // key6 holds one digit per byte, not packed pairs. The high half is dropped, so both 07
        // and 37 count as digit 7.
        for (int i = 0; i < 6; ++i)
            pin.Digits[i] = key6[i] & 0x0F;
        pinStore().Set(pin);
        return rfic::IssueOk;
    } catch (...) {
        return rfic::IssueInternalError;
    }
}

} // extern "C"

namespace {

// Shared body of the two exported write functions. unitCode must hold 3 bytes, snr and pid 4 each.
// A missing PIN is reported before a null buffer.
int32_t writeManageCard(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo, int32_t version,
    int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *), void *context)
{
    try {
        const std::optional<rfic::SectorPin> pin = pinStore().Get();
        if (!pin)
            return rfic::IssueNoPin;
        if (!unitCode || !snr || !pid)
            return rfic::IssueBadArgument;
        rfic::ManagementRecord record;
        // ReadManagementRecord accepts only kind 1, so a card written with another flag is later
        // reported as holding no record.
        record.Kind = static_cast<uint8_t>(flag);
        std::copy_n(unitCode, 3, record.UnitCode.begin());
        // The card holds 24 bits of the number, as a byte argument holds 8.
        record.CardNumber = static_cast<uint32_t>(cardNo) & 0xFFFFFF;
        record.Version = static_cast<uint8_t>(version);
        record.SubCode = static_cast<uint8_t>(subCode);
        record.FuncAttr = static_cast<uint8_t>(funcAttr);
        std::copy_n(pid, 4, record.IdentityCode.begin());
        rfic::CardSerial serial;
        std::copy_n(snr, 4, serial.begin());
        ReaderCard card(icdev);
        // Relaxed order is enough because the flag guards no other data. If two calls overwrite
        // each other's value, the cost is a second authentication, since both keys are tried
        // anyway.
        rfic::KeyOrder order { customerKeyFirst.load(std::memory_order_relaxed) };
        std::function<bool()> beforeFirstWrite;
        // The gate answers 0 to go on; any other value ends the issue with IssueStopped. Without a
        // gate the function stays empty and IssueManagementCard skips the question.
        if (gate)
            beforeFirstWrite = [gate, context] { return gate(context) == 0; };
        const rfic::IssueResult result = rfic::IssueManagementCard(card, *pin, record, serial, order, beforeFirstWrite);
        // Stored whatever the result, because a write that failed later has still shown which key
        // opens the sector. If neither key did, order comes back unchanged.
        customerKeyFirst.store(order.CustomerKeyFirst, std::memory_order_relaxed);
        return result;
    } catch (...) {
        return rfic::IssueInternalError;
    }
}

} // namespace

extern "C" {

int32_t WriteManageCard(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo, int32_t version,
    int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag)
{
    return writeManageCard(icdev, unitCode, snr, cardNo, version, subCode, funcAttr, pid, flag, nullptr, nullptr);
}

// The gate runs at most once, on the calling thread and before this call returns, so context need
// only live that long.
int32_t WriteManageCardGated(int32_t icdev, unsigned char *unitCode, unsigned char *snr, int32_t cardNo,
    int32_t version, int32_t subCode, int32_t funcAttr, unsigned char *pid, int32_t flag, int32_t (*gate)(void *),
    void *context)
{
    return writeManageCard(icdev, unitCode, snr, cardNo, version, subCode, funcAttr, pid, flag, gate, context);
}

// Returns 0 for a record found, 1 when the sector holds none and a negative IssueResult on
// failure. unitCode receives 3 bytes, and it and cardNo are written only when the result is 0.
int32_t ReadManageCard(int32_t icdev, unsigned char *snr, unsigned char *unitCode, int32_t *cardNo)
{
    try {
        const std::optional<rfic::SectorPin> pin = pinStore().Get();
        if (!pin)
            return rfic::IssueNoPin;
        if (!snr || !unitCode || !cardNo)
            return rfic::IssueBadArgument;
        rfic::CardSerial serial;
        std::copy_n(snr, 4, serial.begin());
        ReaderCard card(icdev);
        // Not stored back afterwards: ReadManagementRecord uses the order but does not update it.
        rfic::KeyOrder order { customerKeyFirst.load(std::memory_order_relaxed) };
        rfic::ManagementRecord record;
        switch (rfic::ReadManagementRecord(card, *pin, serial, order, record)) {
        case rfic::RecordSeen::Record:
            std::copy(record.UnitCode.begin(), record.UnitCode.end(), unitCode);
            *cardNo = static_cast<int32_t>(record.CardNumber);
            return rfic::IssueOk;
        case rfic::RecordSeen::NoRecord:
            return 1;
        case rfic::RecordSeen::Unreadable:
            break;
        }
        return rfic::IssueReadFailed;
    } catch (...) {
        return rfic::IssueInternalError;
    }
}

int32_t Des_Encrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    return desCall(true, out, in, key);
}

int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key)
{
    return desCall(false, out, in, key);
}

} // extern "C"
