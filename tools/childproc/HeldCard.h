// The card on a virtual reader and the dump file it lives in, as the
// emulator and the virtual PC/SC reader both hold it: the card is written
// back to its dump after every change, so a test reads what the reader's
// host wrote.
//
//   childproc::HeldCard held([&] { listed = false; }, [&](const std::string &why) { Log(why); });
//   if (!held.PlaceFirst(options, error)) ...   // --card, --no-card or a blank card
//   held.Card->Write(block, data);  held.WriteBack();
#pragma once

#include "devices/cardsim/MifareClassic.h"
#include "tools/childproc/ProgramOptions.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace childproc {

class HeldCard
{
public:
    // changed runs whenever a card is laid or taken away: what the reader
    // knew of the card before is stale then. saveFailed gets the reason a
    // write-back failed.
    HeldCard(std::function<void()> changed, std::function<void(const std::string &)> saveFailed)
        : m_changed(std::move(changed))
        , m_saveFailed(std::move(saveFailed))
    {
    }

    // Lays the card of a dump file; a missing file gets a blank card saved
    // there. False, with the reason, when the file cannot be read or made.
    bool Place(const std::string &path, std::string &error);
    // Lays a blank card with a fresh UID, saved to path unless that is
    // empty. False, with the reason, when it cannot be saved; the card lies
    // on the reader all the same.
    bool PlaceBlank(const std::string &path, std::string &error);
    // The card the command line names: the dump of --card, none with
    // --no-card, else a blank card kept in memory.
    bool PlaceFirst(const ProgramOptions &options, std::string &error);
    void Remove();
    // Writes the card back to its dump; nothing to do without a card or a
    // dump.
    bool Save(std::string &error) const;
    // Save after the host changed the card, a failure going to saveFailed.
    void WriteBack() const;

    std::optional<cardsim::MifareClassic1K> Card;
    std::string Path; // empty: the card lives in memory only

private:
    std::function<void()> m_changed;
    std::function<void(const std::string &)> m_saveFailed;
};

// Bytes as both programs write them in their logs and answers: two upper
// case hex digits each, with separator between them.
std::string Hex(std::span<const uint8_t> bytes, const char *separator = " ");

} // namespace childproc
