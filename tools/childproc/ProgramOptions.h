// What the emulator and the virtual PC/SC reader share on the program's side:
// their command line ("--name value" options and "--flag" switches, the card
// options and --log among them) and the dump file that holds their card.
//
//   childproc::ProgramOptions options({ "--link", "--card", "--log" }, { "--no-card", "--stay" });
//   if (!options.Parse(argc, argv)) return Usage();
//   options.Value("--link");  options.Has("--stay");
#pragma once

#include "devices/cardsim/MifareClassic.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace childproc {

class ProgramOptions
{
public:
    ProgramOptions(std::initializer_list<const char *> withValue, std::initializer_list<const char *> switches);
    // False at an option not named, or one whose value is missing.
    bool Parse(int argc, char **argv);
    // The option's value, or fallback when it was not given.
    std::string Value(const std::string &name, const std::string &fallback = {}) const;
    bool Has(const std::string &name) const;

private:
    std::set<std::string> m_withValue, m_switches;
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_given;
};

// The card of a dump file: what the file holds, or, where there is no file,
// a blank card with a fresh UID, saved there. No card, with the reason in
// error, when the file cannot be read or saved.
std::optional<cardsim::MifareClassic1K> CardOfDump(const std::string &path, std::string &error);

// Points log at the file that --log names, opened for appending, and leaves
// it as it is without one. False, with a line on stderr, when the file
// cannot be opened.
bool OpenLog(const std::string &program, const std::string &path, std::FILE *&log);

} // namespace childproc
