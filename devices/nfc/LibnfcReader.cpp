// A device libnfc drives (a PN533 or ACR122 on USB, a PN532 on I2C, SPI or a
// serial line) as a reader backend, through libnfc's initiator API: the
// port map's text is the libnfc connection string.
#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/iccrf_ext.h"

#include <nfc/nfc.h>

#include <algorithm>
#include <vector>

namespace iccrf {
namespace {

// A MIFARE exchange, the card's own timeout included, ends well inside this.
constexpr int kCardTimeoutMs = 250;
constexpr uint8_t kAuthA = 0x60, kAuthB = 0x61, kRead = 0x30, kWrite = 0xA0;

int32_t ResultOf(int rc)
{
    if (rc >= 0)
        return ICCRF_OK;
    switch (rc) {
    case NFC_EMFCAUTHFAIL:
        return ICCRF_EAUTH;
    case NFC_ETIMEOUT:
        return ICCRF_ETIMEOUT;
    case NFC_EIO:
    case NFC_ENOTSUCHDEV:
        return ICCRF_EIO;
    case NFC_ERFTRANS:
    case NFC_ECHIP:
        return ICCRF_ECARD;
    default:
        return ICCRF_EPROTOCOL;
    }
}

class LibnfcReader final : public ReaderBackend
{
public:
    ~LibnfcReader() override
    {
        if (m_device)
            nfc_close(m_device);
        if (m_context)
            nfc_exit(m_context);
    }

    int32_t Open(const std::string &connstring)
    {
        nfc_init(&m_context);
        if (!m_context)
            return ICCRF_EINTERNAL;
        nfc_connstring name {};
        std::copy_n(connstring.begin(), std::min(connstring.size(), sizeof name - 1), name);
        m_device = nfc_open(m_context, name);
        if (!m_device)
            return ICCRF_EPORT;
        if (nfc_initiator_init(m_device) < 0)
            return ICCRF_EPORT;
        // A select that finds no card ends instead of waiting for one.
        if (nfc_device_set_property_bool(m_device, NP_INFINITE_SELECT, false) < 0)
            return ICCRF_EPORT;
        return ICCRF_OK;
    }

    int32_t Status(std::string &text) override
    {
        // Switching the field on is a command the device must answer.
        if (const int rc = nfc_device_set_property_bool(m_device, NP_ACTIVATE_FIELD, true); rc < 0)
            return ResultOf(rc);
        text = std::string("libnfc ") + nfc_device_get_name(m_device);
        return ICCRF_OK;
    }

    // libnfc has no buzzer command, and the devices it drives have no
    // standard one: no sound.
    int32_t Beep(int32_t) override { return ICCRF_OK; }

    int32_t SelectCard(std::array<uint8_t, 4> &uid) override
    {
        m_selected = false;
        const nfc_modulation typeA { NMT_ISO14443A, NBR_106 };
        nfc_target target {};
        const int found = nfc_initiator_select_passive_target(m_device, typeA, nullptr, 0, &target);
        if (found < 0)
            return ResultOf(found);
        if (found == 0)
            return ICCRF_ENOCARD;
        const nfc_iso14443a_info &info = target.nti.nai;
        if (info.szUidLen < 4)
            return ICCRF_EPROTOCOL;
        // SAK bit 3: a MIFARE Classic (Mini, 1K, 4K) answers with it set.
        if (!(info.btSak & 0x08))
            return ICCRF_ECARD;
        // A double or triple size UID authenticates with its last four bytes.
        std::copy(info.abtUid + info.szUidLen - 4, info.abtUid + info.szUidLen, m_uid.begin());
        uid = m_uid;
        m_selected = true;
        return ICCRF_OK;
    }

    int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key) override
    {
        std::vector<uint8_t> command { keyB ? kAuthB : kAuthA, block };
        command.insert(command.end(), key.begin(), key.end());
        command.insert(command.end(), m_uid.begin(), m_uid.end());
        uint8_t answer[16];
        return Exchange(command, answer, sizeof answer, nullptr);
    }

    int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data) override
    {
        const uint8_t command[] = { kRead, block };
        uint8_t answer[16];
        int received = 0;
        const int32_t rc = Exchange({ command, command + 2 }, answer, sizeof answer, &received);
        if (rc != ICCRF_OK)
            return rc == ICCRF_EAUTH ? ICCRF_ECARD : rc;
        if (received != 16)
            return ICCRF_EPROTOCOL;
        std::copy(answer, answer + 16, data.begin());
        return ICCRF_OK;
    }

    int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data) override
    {
        std::vector<uint8_t> command { kWrite, block };
        command.insert(command.end(), data.begin(), data.end());
        uint8_t answer[16];
        const int32_t rc = Exchange(command, answer, sizeof answer, nullptr);
        return rc == ICCRF_EAUTH ? ICCRF_ECARD : rc;
    }

    int32_t Release() override
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        m_selected = false;
        return ResultOf(nfc_initiator_deselect_target(m_device));
    }

private:
    int32_t Exchange(const std::vector<uint8_t> &command, uint8_t *answer, size_t size, int *received)
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        const int rc
            = nfc_initiator_transceive_bytes(m_device, command.data(), command.size(), answer, size, kCardTimeoutMs);
        if (received)
            *received = rc;
        return ResultOf(rc);
    }

    nfc_context *m_context = nullptr;
    nfc_device *m_device = nullptr;
    bool m_selected = false;
    std::array<uint8_t, 4> m_uid {};
};

} // namespace

} // namespace iccrf

int32_t iccrf_module_open(const char *target, iccrf::ReaderBackend **out)
{
    auto reader = std::make_unique<iccrf::LibnfcReader>();
    const int32_t rc = reader->Open(target);
    if (rc == ICCRF_OK)
        *out = reader.release();
    return rc;
}
