// A contactless reader through pcsc-lite as a reader backend: the first
// reader whose name contains the port map's text, its MIFARE Classic card
// driven with the PC/SC storage-card commands (StorageCard.h).
#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/iccrf_ext.h"
#include "devices/pcsc/StorageCard.h"

#include <winscard.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

namespace iccrf {
namespace {

// The readers this process holds open. pcsc-lite gives a card to one
// exclusive connection, but a reader without a card to anyone: this keeps a
// second open of the same reader from this process out, as the serial lock
// does for a line.
class HeldReaders
{
public:
    bool Take(const std::string &name)
    {
        std::lock_guard guard(m_lock);
        return m_names.insert(name).second;
    }
    void Give(const std::string &name)
    {
        std::lock_guard guard(m_lock);
        m_names.erase(name);
    }

private:
    std::mutex m_lock;
    std::set<std::string> m_names;
};

HeldReaders &Held()
{
    static auto *held = new HeldReaders; // never destroyed, like the handle table
    return *held;
}

bool CardGone(LONG rc)
{
    return rc == static_cast<LONG>(SCARD_W_REMOVED_CARD) || rc == static_cast<LONG>(SCARD_E_NO_SMARTCARD)
        || rc == static_cast<LONG>(SCARD_W_UNPOWERED_CARD) || rc == static_cast<LONG>(SCARD_W_UNRESPONSIVE_CARD)
        || rc == static_cast<LONG>(SCARD_E_INVALID_HANDLE);
}

// The library's code for a failed PC/SC call on a card command.
int32_t CallResult(LONG rc)
{
    if (rc == SCARD_S_SUCCESS)
        return ICCRF_OK;
    if (CardGone(rc))
        return ICCRF_ECARD;
    if (rc == static_cast<LONG>(SCARD_E_TIMEOUT))
        return ICCRF_ETIMEOUT;
    if (rc == static_cast<LONG>(SCARD_E_NO_SERVICE) || rc == static_cast<LONG>(SCARD_E_SERVICE_STOPPED)
        || rc == static_cast<LONG>(SCARD_E_READER_UNAVAILABLE) || rc == static_cast<LONG>(SCARD_E_UNKNOWN_READER)
        || rc == static_cast<LONG>(SCARD_F_COMM_ERROR) || rc == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE))
        return ICCRF_EIO;
    return ICCRF_EPROTOCOL;
}

class PcscReader final : public ReaderBackend
{
public:
    ~PcscReader() override
    {
        Disconnect();
        if (m_context)
            SCardReleaseContext(m_context);
        if (!m_name.empty())
            Held().Give(m_name);
    }

    int32_t Open(const std::string &namePart)
    {
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) != SCARD_S_SUCCESS) {
            m_context = 0;
            return ICCRF_EPORT; // no pcscd
        }
        const std::optional<std::string> name = FindReader(namePart);
        if (!name)
            return ICCRF_EPORT;
        if (!Held().Take(*name))
            return ICCRF_EBUSY;
        m_name = *name;
        // Hold the card now if one is there; an empty reader is open too.
        const LONG rc = Connect();
        if (rc == static_cast<LONG>(SCARD_E_SHARING_VIOLATION))
            return ICCRF_EBUSY;
        if (rc != SCARD_S_SUCCESS && !CardGone(rc))
            return ICCRF_EPORT;
        return ICCRF_OK;
    }

    int32_t Status(std::string &text) override
    {
        SCARD_READERSTATE state {};
        state.szReader = m_name.c_str();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        const LONG rc = SCardGetStatusChange(m_context, 0, &state, 1);
        if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(SCARD_E_TIMEOUT))
            return CallResult(rc) == ICCRF_ECARD ? ICCRF_EIO : CallResult(rc);
        if (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_IGNORE))
            return ICCRF_EIO; // the reader has gone
        text = "PC/SC " + m_name;
        return ICCRF_OK;
    }

    // PC/SC has no standard buzzer command, and a vendor's escape command
    // sent to a reader of another make could do anything: no sound.
    int32_t Beep(int32_t) override { return ICCRF_OK; }

    int32_t SelectCard(std::array<uint8_t, 4> &uid) override
    {
        m_selected = false;
        LONG rc = SCARD_S_SUCCESS;
        if (m_card) {
            // A reset activates the card again: a halted card, or one that
            // left its session after a refused key, answers as new.
            DWORD protocol = 0;
            rc = SCardReconnect(
                m_card, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &protocol);
            if (rc == SCARD_S_SUCCESS)
                m_protocol = protocol;
            else
                Disconnect(); // taken away; another card may lie there now
        }
        if (!m_card)
            rc = Connect();
        if (rc == static_cast<LONG>(SCARD_E_SHARING_VIOLATION))
            return ICCRF_EBUSY;
        if (rc != SCARD_S_SUCCESS)
            return CardGone(rc) ? ICCRF_ENOCARD : CallResult(rc);

        BYTE atr[33]; // the longest answer to reset ISO 7816-3 allows
        DWORD atrLength = sizeof atr, state = 0, protocol = 0;
        rc = SCardStatus(m_card, nullptr, nullptr, &state, &protocol, atr, &atrLength);
        if (rc != SCARD_S_SUCCESS)
            return CardGone(rc) ? ICCRF_ENOCARD : CallResult(rc);
        if (!pcsc::IsMifareClassicAtr({ atr, atrLength }))
            return ICCRF_ECARD;

        std::vector<uint8_t> answer;
        if (const int32_t result = Transmit(pcsc::GetUid(), answer); result != ICCRF_OK)
            return result == ICCRF_ECARD ? ICCRF_ENOCARD : result;
        if (pcsc::StatusWord(answer) != pcsc::kSwOk || answer.size() < 6)
            return ICCRF_ECARD;
        // A double or triple size UID authenticates with its last four bytes.
        std::copy(answer.end() - 6, answer.end() - 2, uid.begin());
        m_selected = true;
        return ICCRF_OK;
    }

    int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key) override
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        std::vector<uint8_t> answer;
        // The form of LOAD KEYS this reader took, or each in turn until one is taken.
        if (!m_keyForm) {
            for (const pcsc::KeyForm form : pcsc::kKeyForms) {
                if (const int32_t rc = Transmit(pcsc::LoadKey(form, keyB, key), answer); rc != ICCRF_OK)
                    return rc;
                if (pcsc::StatusWord(answer) == pcsc::kSwOk) {
                    m_keyForm = form;
                    break;
                }
            }
            if (!m_keyForm)
                return ICCRF_ECARD;
        } else {
            if (const int32_t rc = Transmit(pcsc::LoadKey(*m_keyForm, keyB, key), answer); rc != ICCRF_OK)
                return rc;
            if (pcsc::StatusWord(answer) != pcsc::kSwOk)
                return ICCRF_ECARD;
        }
        if (const int32_t rc = Transmit(pcsc::Authenticate(*m_keyForm, keyB, block), answer); rc != ICCRF_OK)
            return rc;
        return pcsc::CardResult(pcsc::StatusWord(answer));
    }

    int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data) override
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        std::vector<uint8_t> answer;
        if (const int32_t rc = Transmit(pcsc::ReadBinary(block), answer); rc != ICCRF_OK)
            return rc;
        const int32_t result = pcsc::CardResult(pcsc::StatusWord(answer));
        if (result != ICCRF_OK)
            return result == ICCRF_EAUTH ? ICCRF_ECARD : result;
        if (answer.size() != 18)
            return ICCRF_EPROTOCOL;
        std::copy(answer.begin(), answer.begin() + 16, data.begin());
        return ICCRF_OK;
    }

    int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data) override
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        std::vector<uint8_t> answer;
        if (const int32_t rc = Transmit(pcsc::UpdateBinary(block, data), answer); rc != ICCRF_OK)
            return rc;
        const int32_t result = pcsc::CardResult(pcsc::StatusWord(answer));
        return result == ICCRF_EAUTH ? ICCRF_ECARD : result;
    }

    int32_t Release() override
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        // The storage-card commands have no halt; the card stays held, and
        // the next select resets it.
        m_selected = false;
        return ICCRF_OK;
    }

private:
    std::optional<std::string> FindReader(const std::string &namePart)
    {
        DWORD length = 0;
        if (SCardListReaders(m_context, nullptr, nullptr, &length) != SCARD_S_SUCCESS || length == 0)
            return std::nullopt;
        std::string names(length, '\0');
        if (SCardListReaders(m_context, nullptr, names.data(), &length) != SCARD_S_SUCCESS)
            return std::nullopt;
        names.resize(std::min<size_t>(length, names.size()));
        // A multi-string: names ended by NUL, the list by an empty one.
        for (size_t at = 0; at < names.size() && names[at] != '\0';) {
            const size_t end = names.find('\0', at);
            std::string name = names.substr(at, end - at);
            if (name.find(namePart) != std::string::npos)
                return name;
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return std::nullopt;
    }

    LONG Connect()
    {
        DWORD protocol = 0;
        const LONG rc = SCardConnect(m_context, m_name.c_str(), SCARD_SHARE_EXCLUSIVE,
            SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &m_card, &protocol);
        if (rc != SCARD_S_SUCCESS) {
            m_card = 0;
            return rc;
        }
        m_protocol = protocol;
        return rc;
    }

    void Disconnect()
    {
        if (m_card)
            SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        m_card = 0;
        m_selected = false;
    }

    int32_t Transmit(const pcsc::Apdu &apdu, std::vector<uint8_t> &answer)
    {
        answer.resize(258);
        DWORD length = static_cast<DWORD>(answer.size());
        const SCARD_IO_REQUEST *pci = m_protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
        const LONG rc
            = SCardTransmit(m_card, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, answer.data(), &length);
        if (rc != SCARD_S_SUCCESS) {
            answer.clear();
            if (CardGone(rc))
                Disconnect();
            return CallResult(rc);
        }
        answer.resize(length);
        return ICCRF_OK;
    }

    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    DWORD m_protocol = 0;
    std::string m_name;
    bool m_selected = false;
    std::optional<pcsc::KeyForm> m_keyForm;
};

} // namespace

} // namespace iccrf

int32_t iccrf_module_open(const char *target, iccrf::ReaderBackend **out)
{
    auto reader = std::make_unique<iccrf::PcscReader>();
    const int32_t rc = reader->Open(target);
    if (rc == ICCRF_OK)
        *out = reader.release();
    return rc;
}
