/*
 * Sorts command line arguments into switches and options with a value, and opens the dump and log
 * files a program is given. Parse fills m_values and m_given; Value and Has only look things up
 * there, so they find nothing before it has run.
 */
#include "tools/childproc/ProgramOptions.h"

#include <sys/stat.h>

namespace childproc {

ProgramOptions::ProgramOptions(
    std::initializer_list<const char *> withValue, std::initializer_list<const char *> switches)
    : m_withValue(withValue.begin(), withValue.end())
    , m_switches(switches.begin(), switches.end())
{
}

bool ProgramOptions::Parse(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (m_switches.count(arg)) {
            m_given.insert(arg);
        } else if (m_withValue.count(arg) && i + 1 < argc) {
            // Takes the next argument whatever it looks like: if --log needs a value, "--log
            // --stay" makes "--stay" that value and not a switch.
            m_values[arg] = argv[++i];
            m_given.insert(arg);
        } else {
            return false;
        }
    }
    return true;
}

std::string ProgramOptions::Value(const std::string &name, const std::string &fallback) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? fallback : it->second;
}

bool ProgramOptions::Has(const std::string &name) const
{
    return m_given.count(name) != 0;
}

std::optional<cardsim::MifareClassic1K> CardOfDump(const std::string &path, std::string &error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return cardsim::MifareClassic1K::Load(path, error);
    cardsim::MifareClassic1K card = cardsim::MifareClassic1K::BlankWithFreshUid();
    if (!card.Save(path, error))
        return std::nullopt;
    return card;
}

bool OpenLog(const std::string &program, const std::string &path, std::FILE *&log)
{
    if (path.empty())
        return true;
    std::FILE *file = std::fopen(path.c_str(), "a");
    if (!file) {
        std::fprintf(stderr, "%s: cannot open %s\n", program.c_str(), path.c_str());
        return false;
    }
    // Set only after fopen succeeded, so a failure leaves the caller's stream as it was.
    log = file;
    return true;
}

} // namespace childproc
