// The card side of a virtual PC/SC reader (vsmartcard's vpcd driver): the
// messages vpcd sends over its socket (power off, on, reset, ATR request,
// APDUs) answered by a MIFARE Classic 1K card (devices/cardsim) behind the
// contactless storage-card commands PC/SC defines, as a
// reader's firmware answers them. A card that is not MIFARE Classic can lie
// there instead, and a write can be made to lose the card. The program
// around it (socket, pcscd, control commands) is in main.cpp.
#pragma once

#include "devices/cardsim/MifareClassic.h"
#include "devices/pcsc/StorageCard.h"
#include "tools/childproc/HeldCard.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vcard {

// The forms of LOAD KEYS a reader takes (StorageCard.h): one family each.
enum class KeyFamily { Slot, KeyType };

class VirtualCard
{
public:
    VirtualCard(std::FILE *log, KeyFamily family)
        : m_log(log)
        , m_family(family)
    {
    }

    // One message from vpcd (its payload, without the length). The answer
    // to send back, if the message wants one.
    std::optional<std::vector<uint8_t>> Handle(std::span<const uint8_t> message);
    // Whether the connection is to be dropped now: the card left the field.
    bool Lifted() const { return m_lifted; }

    void SetKeyFamily(KeyFamily family) { m_family = family; }
    bool HasCard() const { return m_held.Card.has_value() || m_other; }
    // Loads the card of a dump file; a missing file gets a blank card saved there.
    bool PlaceCard(const std::string &path, std::string &error) { return m_held.Place(path, error); }
    // The card the command line names (--card, --no-card, else a blank one).
    bool PlaceFirstCard(const childproc::ProgramOptions &options, std::string &error)
    {
        return m_held.PlaceFirst(options, error);
    }
    void PlaceBlankCard(const std::string &path);
    // A contactless card of another kind (ISO 14443-4, no MIFARE Classic sectors).
    void PlaceOtherCard();
    void RemoveCard() { m_held.Remove(); }
    // Let writes through, then lose the card during the next one, before or
    // after it took the block.
    void LiftDuringWrite(int writesFirst, bool afterWrite);

    std::string UidText() const;
    std::optional<cardsim::MifareClassic1K> Card() const { return m_held.Card; }
    uint64_t Apdus() const { return m_apdus; }

private:
    std::vector<uint8_t> Apdu(std::span<const uint8_t> apdu);
    std::vector<uint8_t> Authenticate(std::span<const uint8_t> apdu);
    std::vector<uint8_t> Write(uint8_t block, std::span<const uint8_t> data);
    bool TakesKeyNumber(uint8_t number) const;
    void Log(const char *direction, std::span<const uint8_t> bytes, const char *note = "");

    std::FILE *m_log;
    KeyFamily m_family;
    // A card laid or taken away is neither the other kind nor lifted.
    childproc::HeldCard m_held { [this] { m_other = m_lifted = false; },
        [this](const std::string &why) { Log("card ", {}, why.c_str()); } };
    bool m_other = false;
    cardsim::Uid m_otherUid {};
    std::map<uint8_t, cardsim::Key> m_keys; // the reader's key slots
    int m_liftAfter = -1; // writes to let through before the card is lost
    bool m_liftAfterWrite = false;
    bool m_lifted = false;
    uint64_t m_apdus = 0;
};

} // namespace vcard
