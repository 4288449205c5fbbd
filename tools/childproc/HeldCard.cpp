#include "tools/childproc/HeldCard.h"

namespace childproc {

bool HeldCard::Place(const std::string &path, std::string &error)
{
    auto card = CardOfDump(path, error);
    if (!card)
        return false;
    Card = std::move(card);
    Path = path;
    return true;
}

bool HeldCard::PlaceBlank(const std::string &path, std::string &error)
{
    Card = cardsim::MifareClassic1K::BlankWithFreshUid();
    Path = path;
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
}

bool HeldCard::Save(std::string &error) const
{
    return !Card || Path.empty() || Card->Save(Path, error);
}

} // namespace childproc
