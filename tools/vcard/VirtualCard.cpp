/*
 * Answers vpcd's messages as a reader with one card would. Handle() takes one-byte messages as
 * control messages and passes the others to Apdu(), which checks card, class and instruction. A
 * key goes from LOAD KEYS into m_keys, Authenticate() fetches it by number to open a sector, and
 * reads and writes then depend on what the card itself allows. Accepted writes are saved through
 * m_held. A fault armed by LiftDuringWrite() makes Write() drop the card and set m_lifted, after
 * which Handle() gives no answer and the caller closes the connection.
 */
#include "tools/vcard/VirtualCard.h"

#include <chrono>
#include <random>

namespace vcard {
namespace {

// vpcd's control messages: one byte.
constexpr uint8_t kPowerOff = 0x00, kPowerOn = 0x01, kReset = 0x02, kGetAtr = 0x04;
constexpr uint8_t kCla = 0xFF;
constexpr uint8_t kInsGetData = 0xCA, kInsLoadKeys = 0x82, kInsAuthenticate = 0x86, kInsRead = 0xB0, kInsUpdate = 0xD6;
// What a reader gives an ISO 14443-4 card with no historical bytes.
const std::vector<uint8_t> kOtherCardAtr { 0x3B, 0x80, 0x80, 0x01, 0x01 };

// A status word goes out high byte first: 0x6F00 becomes 6F 00.
std::vector<uint8_t> Sw(uint16_t sw)
{
    return { static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw) };
}

} // namespace

void VirtualCard::Log(const char *direction, std::span<const uint8_t> bytes, const char *note)
{
    if (!m_log)
        return;
    std::fprintf(m_log, "%s %s%s%s\n", direction, childproc::Hex(bytes).c_str(), *note ? "  " : "", note);
    // Flushed line by line, so that a test can read the log while the program runs.
    std::fflush(m_log);
}

// No result means that nothing is to be sent; only the ATR request and APDUs get an answer.
std::optional<std::vector<uint8_t>> VirtualCard::Handle(std::span<const uint8_t> message)
{
    if (message.size() == 1) {
        switch (message[0]) {
        case kPowerOff:
            if (m_held.Card)
                m_held.Card->Halt();
            // A reset leaves the keys in place; after power-off, LOAD KEYS must come again before
            // AUTHENTICATE.
            m_keys.clear(); // the reader's volatile key slots
            return std::nullopt;
        case kPowerOn:
        case kReset:
            // The reader activates the card again: selected, no sector open.
            if (m_held.Card)
                m_held.Card->Select();
            return std::nullopt;
        case kGetAtr:
            if (m_other)
                return kOtherCardAtr;
            return pcsc::StorageCardAtr(pcsc::kStandardIso14443A3, pcsc::kCardMifare1K);
        default:
            return std::nullopt;
        }
    }
    ++m_apdus;
    Log("pcsc>", message);
    std::vector<uint8_t> answer = Apdu(message);
    Log("card<", answer, m_lifted ? "card lifted, no answer" : "");
    // Write() left the answer empty, and it must not go out as a message of length zero.
    if (m_lifted)
        return std::nullopt;
    return answer;
}

// Checked at LOAD KEYS only: keys stored before a change of family can still be used by their
// number.
bool VirtualCard::TakesKeyNumber(uint8_t number) const
{
    if (m_family == KeyFamily::Slot)
        return number == 0x00 || number == 0x20;
    return number == 0x60 || number == 0x61;
}

std::vector<uint8_t> VirtualCard::Apdu(std::span<const uint8_t> apdu)
{
    if (!HasCard())
        return Sw(0x6F00); // no card: nothing a reader would pass on
    if (apdu.size() < 4 || apdu[0] != kCla)
        return Sw(0x6E00); // class not supported
    const uint8_t ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
    // The data after the five header bytes, or an empty span for shorter commands. Its length is
    // not compared with apdu[4] here, so an instruction that copies from it checks the size first.
    const std::span<const uint8_t> body = apdu.subspan(apdu.size() > 5 ? 5 : apdu.size());
    // Handled before the test for the other kind of card, since both kinds have a UID to give.
    if (ins == kInsGetData) {
        if (p1 != 0x00)
            return Sw(pcsc::kSwNotSupported);
        const cardsim::Uid uid = m_held.Card ? m_held.Card->GetUid() : m_otherUid;
        std::vector<uint8_t> out(uid.begin(), uid.end());
        out.insert(out.end(), { 0x90, 0x00 });
        return out;
    }
    if (m_other)
        return Sw(pcsc::kSwNotSupported); // no MIFARE Classic commands for this card
    // Past the two checks above, m_held.Card holds a card, so the code from here on,
    // Authenticate() and Write() included, uses it without asking.
    switch (ins) {
    case kInsLoadKeys: {
        if (p1 != 0x00 || !TakesKeyNumber(p2))
            return Sw(pcsc::kSwBadParameters);
        // Five header bytes and six key bytes; the copy below relies on it.
        if (apdu.size() != 11 || apdu[4] != 6)
            return Sw(pcsc::kSwWrongLength);
        cardsim::Key key;
        std::copy(body.begin(), body.begin() + 6, key.begin());
        m_keys[p2] = key;
        return Sw(pcsc::kSwOk);
    }
    case kInsAuthenticate:
        return Authenticate(apdu);
    case kInsRead: {
        if (p2 >= cardsim::kBlocks)
            return Sw(pcsc::kSwNoSuchBlock);
        cardsim::Block block {};
        const cardsim::Result result = m_held.Card->Read(p2, block);
        if (result != cardsim::Result::Ok)
            return Sw(pcsc::kSwNotAuthenticated);
        std::vector<uint8_t> out(block.begin(), block.end());
        out.insert(out.end(), { 0x90, 0x00 });
        return out;
    }
    case kInsUpdate:
        if (p2 >= cardsim::kBlocks)
            return Sw(pcsc::kSwNoSuchBlock);
        // Five header bytes and one block of 16, which Write() copies without a check of its own.
        if (apdu.size() != 21 || apdu[4] != 16)
            return Sw(pcsc::kSwWrongLength);
        return Write(p2, body);
    default:
        return Sw(0x6D00); // instruction not supported
    }
}

std::vector<uint8_t> VirtualCard::Authenticate(std::span<const uint8_t> apdu)
{
    // FF 86 00 00 05 | 01 00 block keytype keynumber
    if (apdu.size() != 10 || apdu[4] != 5 || apdu[5] != 0x01)
        return Sw(pcsc::kSwWrongLength);
    // For example, 01 00 07 60 00 after the header asks for block 7 with key A from slot 0.
    const uint8_t block = apdu[7], type = apdu[8], number = apdu[9];
    if (block >= cardsim::kBlocks)
        return Sw(pcsc::kSwNoSuchBlock);
    const auto key = m_keys.find(number);
    // Slot number and key type are separate: the key stored under 0x60 can be tried as key B as
    // well.
    if (key == m_keys.end() || (type != 0x60 && type != 0x61))
        return Sw(pcsc::kSwNotAllowed);
    const auto keyType = type == 0x60 ? cardsim::KeyType::A : cardsim::KeyType::B;
    const cardsim::Result result = m_held.Card->Authenticate(keyType, block, key->second, m_held.Card->GetUid());
    return Sw(result == cardsim::Result::Ok ? pcsc::kSwOk : pcsc::kSwAuthFailed);
}

std::vector<uint8_t> VirtualCard::Write(uint8_t block, std::span<const uint8_t> data)
{
    cardsim::Block in;
    std::copy(data.begin(), data.begin() + 16, in.begin());
    // With 2 armed, two writes pass (2 to 1, 1 to 0) and the third loses the card, leaving -1,
    // which means no fault. Writes the card refuses count too.
    if (m_liftAfter >= 0 && m_liftAfter-- == 0) {
        // The card leaves the field during this write, before or after its
        // EEPROM took the block; the reader hears nothing back.
        if (m_liftAfterWrite && m_held.Card->Write(block, in) == cardsim::Result::Ok)
            m_held.WriteBack();
        // The save above must come first, as the card's contents go here. m_lifted then stays set
        // until a card is laid or taken away, when the callback given to m_held clears it.
        m_held.Card.reset();
        m_lifted = true;
        return {};
    }
    // The dump is saved only for a block the card took.
    switch (m_held.Card->Write(block, in)) {
    case cardsim::Result::Ok:
        m_held.WriteBack();
        return Sw(pcsc::kSwOk);
    case cardsim::Result::Refused:
        return Sw(pcsc::kSwNotAllowed);
    default:
        return Sw(pcsc::kSwNotAuthenticated);
    }
}

void VirtualCard::PlaceBlankCard(const std::string &path)
{
    if (std::string error; !m_held.PlaceBlank(path, error))
        Log("card ", {}, error.c_str());
}

void VirtualCard::PlaceOtherCard()
{
    // Must come before m_other is set, because the callback of m_held clears that flag.
    m_held.Remove();
    m_other = true;
    std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (uint8_t &byte : m_otherUid)
        byte = static_cast<uint8_t>(random());
}

void VirtualCard::LiftDuringWrite(int writesFirst, bool afterWrite)
{
    // 0 loses the card at the very next write and -1 disarms. Laying another card does not reset
    // the count.
    m_liftAfter = writesFirst;
    m_liftAfterWrite = afterWrite;
}

std::string VirtualCard::UidText() const
{
    // Without separators, so that the UID stays one word in a control reply.
    if (m_held.Card)
        return childproc::Hex(m_held.Card->GetUid(), "");
    if (m_other)
        return childproc::Hex(m_otherUid, "");
    return "none";
}

} // namespace vcard
