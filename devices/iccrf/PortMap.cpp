#include "devices/iccrf/PortMap.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace iccrf {
namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool SamePortName(std::string_view key, int32_t port)
{
    if (key.size() < 4 || !SameLetters(key.substr(0, 3), "COM"))
        return false;
    return key.substr(3) == std::to_string(static_cast<int64_t>(port) + 1);
}

// The entry a value maps to, or nothing, with why in ignored, when the line
// is to be ignored. A value that begins with a word and a colon names a kind;
// anything else is a device path (device paths such as
// /dev/serial/by-path/...-0:1:1.0 hold colons too, but never begin with a
// bare word and one).
std::optional<PortEntry> ParseValue(std::string_view value, std::string &ignored)
{
    if (value.empty()) {
        ignored = "no reader after '='";
        return std::nullopt;
    }
    size_t word = 0;
    while (word < value.size() && std::isalnum(static_cast<unsigned char>(value[word])))
        ++word;
    if (word == 0 || word == value.size() || value[word] != ':'
        || !std::isalpha(static_cast<unsigned char>(value.front())))
        return PortEntry { &SerialKind(), std::string(value) };
    const std::string_view prefix = value.substr(0, word);
    const ReaderKind *kind = FindReaderKind(prefix);
    if (!kind) {
        ignored = "unknown reader kind \"" + std::string(prefix) + ":\" (known: " + KnownPrefixes() + ")";
        return std::nullopt;
    }
    const std::string_view target = Trim(value.substr(word + 1));
    if (target.empty()) {
        ignored = "nothing after \"" + std::string(prefix) + ":\"";
        return std::nullopt;
    }
    return PortEntry { kind, std::string(target) };
}

} // namespace

PortEntry PortEntryIn(std::string_view configText, int32_t port, std::string *ignored)
{
    PortEntry entry { &SerialKind(), DefaultSerialPath(port) };
    while (!configText.empty()) {
        const size_t end = configText.find('\n');
        const std::string_view text = Trim(configText.substr(0, end));
        configText.remove_prefix(end == std::string_view::npos ? configText.size() : end + 1);
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos || !SamePortName(Trim(text.substr(0, eq)), port))
            continue;
        std::string why;
        if (std::optional<PortEntry> parsed = ParseValue(Trim(text.substr(eq + 1)), why))
            entry = std::move(*parsed);
        else if (ignored)
            *ignored = std::string(text) + ": " + why + "; the line is ignored";
    }
    return entry;
}

PortEntry PortEntryOf(int32_t port)
{
    const std::string path = ConfigFilePath();
    // The path is UTF-8 on every system, which a narrow path on Windows is not.
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!file)
        return PortEntryIn({}, port);
    std::ostringstream text;
    text << file.rdbuf();
    std::string ignored;
    PortEntry entry = PortEntryIn(text.str(), port, &ignored);
    if (!ignored.empty())
        std::fprintf(stderr, "iccrf: %s: %s\n", path.c_str(), ignored.c_str());
    return entry;
}

} // namespace iccrf
