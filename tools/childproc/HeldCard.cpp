/*
 * Keeps a simulated card together with the path of its dump file. Each change of card sets Card
 * and Path first and calls m_changed after that, so the callback sees both new values. Save
 * reports a failure to its caller, while WriteBack hands it to m_saveFailed.
 */
#include "tools/childproc/HeldCard.h"

#include <cstdio>

namespace childproc {

bool HeldCard::Place(const std::string &path, std::string &error)
{
    // Loaded into a local first, so that a dump that cannot be read leaves the present card in
    // place.
    auto card = CardOfDump(path, error);
    if (!card)
        return false;
    Card = std::move(card);
    Path = path;
    m_changed();
    return true;
}

bool HeldCard::PlaceBlank(const std::string &path, std::string &error)
{
    Card = cardsim::MifareClassic1K::BlankWithFreshUid();
    Path = path;
    m_changed();
    return Save(error);
}

bool HeldCard::PlaceFirst(const ProgramOptions &options, std::string &error)
{
    if (options.Has("--no-card")) {
        Remove();
        return true;
    }
    const std::string path = options.Value("--card");
    return path.empty() ? PlaceBlank({}, error) : Place(path, error);
}

void HeldCard::Remove()
{
    Card.reset();
    Path.clear();
    m_changed();
}

bool HeldCard::Save(std::string &error) const
{
    // No card, or a card without a path, has nothing to write and counts as saved.
    return !Card || Path.empty() || Card->Save(Path, error);
}

void HeldCard::WriteBack() const
{
    if (std::string error; !Save(error))
        m_saveFailed(error);
}

std::string Hex(std::span<const uint8_t> bytes, const char *separator)
{
    std::string out;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i > 0)
            out += separator;
        out += digits;
    }
    return out;
}

} // namespace childproc
