// The PN532 on a serial line (HSU) as a reader backend.
#include "devices/iccrf/Pn532Reader.h"
#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/SerialPort.h"
#include "devices/iccrf/iccrf_ext.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace iccrf {
namespace {

class SerialPn532 final : public ReaderBackend
{
public:
    int32_t Open(const std::string &path, int32_t baud, RateSearch rates)
    {
        if (!SerialPort::SupportedBaud(baud))
            return ICCRF_EBAUD;
        int32_t rc = m_port.Open(path, baud);
        if (rc != ICCRF_OK)
            return rc;
        // A chip left at this rate by an earlier open answers at once.
        rc = m_pn532.Wake();
        if (rc == ICCRF_OK || rc == ICCRF_EIO)
            return rc;
        // One that has just been powered up listens at 115200 until told
        // otherwise; one left at another rate, by a program that ended before
        // it set the chip back or under another setting, answers there. Each
        // rate is tried once, the power-up rate first; the chip is then moved
        // to baud. A probe stops after the power-up rate, so that a silent
        // port costs the reader search one probe at 115200.
        for (const int32_t rate : { pn532::kPowerUpBaud, 921600, 460800, 230400, 57600, 38400, 19200, 9600 }) {
            if (rate != baud) {
                if ((rc = m_port.SetBaud(rate)) != ICCRF_OK)
                    return rc;
                rc = m_pn532.Wake();
                if (rc == ICCRF_EIO)
                    return rc;
                if (rc == ICCRF_OK)
                    return SwitchFrom(rate, baud);
            }
            if (rates == RateSearch::PowerUpRate)
                break;
        }
        return rc;
    }

    int32_t Status(std::string &text) override
    {
        FirmwareVersion version;
        const int32_t rc = m_pn532.GetFirmware(version);
        if (rc != ICCRF_OK)
            return rc;
        char buffer[50];
        std::snprintf(buffer, sizeof buffer, "PN5%02X firmware %u.%u support %02X", version.Ic, version.Version,
            version.Revision, version.Support);
        text = buffer;
        return ICCRF_OK;
    }

    int32_t Beep(int32_t msec) override
    {
        // The PN532 has no buzzer: a board may have one on the GPIO line P71,
        // which sounds while the line is high.
        int32_t rc = m_pn532.SetBuzzerLine(true);
        if (rc != ICCRF_OK)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(msec));
        return m_pn532.SetBuzzerLine(false);
    }

    int32_t SelectCard(std::array<uint8_t, 4> &uid) override { return m_pn532.SelectCard(uid); }
    int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key) override
    {
        return m_pn532.Authenticate(keyB, block, key);
    }
    int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data) override { return m_pn532.ReadBlock(block, data); }
    int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data) override
    {
        return m_pn532.WriteBlock(block, data);
    }
    int32_t Release() override { return m_pn532.Release(); }

private:
    // Moves the awake chip at rate and the line to baud. A switch whose ACK
    // the chip missed leaves it at rate, where it is asked once more.
    int32_t SwitchFrom(int32_t rate, int32_t baud)
    {
        int32_t rc = SwitchTo(baud);
        if (rc != ICCRF_OK && rc != ICCRF_EIO && m_port.SetBaud(rate) == ICCRF_OK && m_pn532.Wake() == ICCRF_OK)
            rc = SwitchTo(baud);
        return rc;
    }

    // Moves the awake chip and the line to baud.
    int32_t SwitchTo(int32_t baud)
    {
        int32_t rc = m_pn532.SetSerialBaudRate(baud);
        // The first command at the new rate shows that both ends switched.
        FirmwareVersion version;
        if (rc == ICCRF_OK)
            rc = m_pn532.GetFirmware(version);
        return rc;
    }

    SerialPort m_port;
    Pn532Reader m_pn532 { m_port };
};

} // namespace

int32_t OpenSerialPn532(const std::string &path, int32_t baud, RateSearch rates, std::unique_ptr<ReaderBackend> &out)
{
    auto reader = std::make_unique<SerialPn532>();
    const int32_t rc = reader->Open(path, baud, rates);
    if (rc == ICCRF_OK)
        out = std::move(reader);
    return rc;
}

} // namespace iccrf
