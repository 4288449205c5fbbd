// A contactless reader through pcsc-lite as a reader backend: the first
// reader whose name contains the port map's text, its MIFARE Classic card
// driven with the PC/SC storage-card commands (StorageCard.h).
//
// PC/SC calls have no time limit of their own (SCardTransmit waits as long
// as pcscd, its driver or the card take): each call of the backend runs on
// a thread of its own and is given up after kCallLimit. The reader is then
// given up too: every later call fails at once with ICCRF_ETIMEOUT, the
// port is to be closed and opened again, and the card's connection is let
// go on that thread once the call finally returns.
#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/iccrf_ext.h"
#include "devices/pcsc/StorageCard.h"

#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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

// The reader and its card, used on one call's thread at a time.
class PcscCard
{
public:
    ~PcscCard() { Close(); }

    // Lets go of the card, the context and the reader's name.
    void Close()
    {
        Disconnect();
        if (m_context)
            SCardReleaseContext(m_context);
        m_context = 0;
        if (!m_name.empty())
            Held().Give(m_name);
        m_name.clear();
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

    int32_t Status(std::string &text)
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
    int32_t Beep(int32_t) { return ICCRF_OK; }

    int32_t SelectCard(std::array<uint8_t, 4> &uid)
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

    int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key)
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

    int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data)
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

    int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data)
    {
        if (!m_selected)
            return ICCRF_ENOCARD;
        std::vector<uint8_t> answer;
        if (const int32_t rc = Transmit(pcsc::UpdateBinary(block, data), answer); rc != ICCRF_OK)
            return rc;
        const int32_t result = pcsc::CardResult(pcsc::StatusWord(answer));
        return result == ICCRF_EAUTH ? ICCRF_ECARD : result;
    }

    int32_t Release()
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

// Long enough for any card exchange of a working reader (a few tens of
// milliseconds) and for pcscd's own answers; short enough that the window
// of the card write is told within a few seconds.
constexpr std::chrono::milliseconds kCallLimit { 3000 };

// One pcsc-lite call at a time in the process: the client library's shared
// state is not safe from calls of several threads at once, and every port
// talks to the one pcscd, so a call that waits on it would hold up the
// others anyway.
std::mutex &PcscLock()
{
    static auto *lock = new std::mutex; // never destroyed: an abandoned call may still hold it at exit
    return *lock;
}

// Runs call on the card on a thread of its own: its answer, or none when it
// did not return within kCallLimit (the thread then keeps the card until it
// does). call takes what it needs by value.
template <typename R> std::optional<R> CallWithin(std::shared_ptr<PcscCard> card, std::function<R(PcscCard &)> call)
{
    struct Answer
    {
        std::mutex Lock;
        std::condition_variable Ready;
        std::optional<R> Value;
    };
    auto answer = std::make_shared<Answer>();
    std::thread thread([answer, card = std::move(card), call = std::move(call)]() mutable {
        std::unique_lock pcsc(PcscLock());
        R value = call(*card);
        call = nullptr;
        card.reset(); // closing the card talks to pcscd too
        pcsc.unlock();
        std::lock_guard guard(answer->Lock);
        answer->Value = std::move(value);
        answer->Ready.notify_all();
    });
    std::unique_lock guard(answer->Lock);
    if (!answer->Ready.wait_for(guard, kCallLimit, [&] { return answer->Value.has_value(); })) {
        thread.detach();
        return std::nullopt;
    }
    guard.unlock();
    thread.join();
    return std::move(answer->Value);
}

class PcscReader final : public ReaderBackend
{
public:
    explicit PcscReader(std::shared_ptr<PcscCard> card)
        : m_card(std::move(card))
    {
    }
    ~PcscReader() override
    {
        // Closing talks to pcscd as well.
        if (m_card)
            CallWithin<bool>(std::move(m_card), [](PcscCard &card) {
                card.Close();
                return true;
            });
    }

    int32_t Status(std::string &text) override
    {
        return Call<std::pair<int32_t, std::string>>(
            [](PcscCard &card) {
                std::string status;
                const int32_t rc = card.Status(status);
                return std::make_pair(rc, status);
            },
            [&](const std::pair<int32_t, std::string> &answer) { text = answer.second; });
    }

    int32_t Beep(int32_t msec) override { return m_card ? m_card->Beep(msec) : ICCRF_ETIMEOUT; }

    int32_t SelectCard(std::array<uint8_t, 4> &uid) override
    {
        return Call<std::pair<int32_t, std::array<uint8_t, 4>>>(
            [](PcscCard &card) {
                std::array<uint8_t, 4> found {};
                const int32_t rc = card.SelectCard(found);
                return std::make_pair(rc, found);
            },
            [&](const std::pair<int32_t, std::array<uint8_t, 4>> &answer) { uid = answer.second; });
    }

    int32_t Authenticate(bool keyB, uint8_t block, std::span<const uint8_t, 6> key) override
    {
        std::array<uint8_t, 6> copy {};
        std::copy(key.begin(), key.end(), copy.begin());
        return Call<std::pair<int32_t, bool>>(
            [keyB, block, copy](PcscCard &card) { return std::make_pair(card.Authenticate(keyB, block, copy), true); },
            {});
    }

    int32_t ReadBlock(uint8_t block, std::span<uint8_t, 16> data) override
    {
        return Call<std::pair<int32_t, std::array<uint8_t, 16>>>(
            [block](PcscCard &card) {
                std::array<uint8_t, 16> read {};
                const int32_t rc = card.ReadBlock(block, read);
                return std::make_pair(rc, read);
            },
            [&](const std::pair<int32_t, std::array<uint8_t, 16>> &answer) {
                std::copy(answer.second.begin(), answer.second.end(), data.begin());
            });
    }

    int32_t WriteBlock(uint8_t block, std::span<const uint8_t, 16> data) override
    {
        std::array<uint8_t, 16> copy {};
        std::copy(data.begin(), data.end(), copy.begin());
        return Call<std::pair<int32_t, bool>>(
            [block, copy](PcscCard &card) { return std::make_pair(card.WriteBlock(block, copy), true); }, {});
    }

    int32_t Release() override
    {
        return Call<std::pair<int32_t, bool>>([](PcscCard &card) { return std::make_pair(card.Release(), true); }, {});
    }

private:
    // One call within the limit: its status, with its outputs handed to
    // deliver; ICCRF_ETIMEOUT, now and for every later call, when it ran
    // over. The card's last reference then belongs to that call's thread.
    template <typename Answer>
    int32_t Call(std::function<Answer(PcscCard &)> call, const std::function<void(const Answer &)> &deliver)
    {
        if (!m_card)
            return ICCRF_ETIMEOUT;
        const std::optional<Answer> answer = CallWithin<Answer>(m_card, std::move(call));
        if (!answer) {
            m_card.reset();
            return ICCRF_ETIMEOUT;
        }
        if (deliver)
            deliver(*answer);
        return answer->first;
    }

    std::shared_ptr<PcscCard> m_card;
};

} // namespace

} // namespace iccrf

int32_t iccrf_module_open(const char *target, iccrf::ReaderBackend **out)
{
    auto card = std::make_shared<iccrf::PcscCard>();
    const std::string name = target;
    // pcscd that does not answer: the port does not open.
    const std::optional<int32_t> rc
        = iccrf::CallWithin<int32_t>(card, [name](iccrf::PcscCard &c) { return c.Open(name); });
    if (!rc)
        return ICCRF_ETIMEOUT;
    if (*rc == ICCRF_OK)
        *out = new iccrf::PcscReader(std::move(card));
    return *rc;
}
