/*
 * Splits a byte stream into lines: Read appends each chunk to m_pending, Next cuts whole lines off
 * its front, and Serve joins both with a callback.
 */
#include "tools/childproc/LineInput.h"

#include <cstdio>
#include <unistd.h>

namespace childproc {

bool LineInput::Read()
{
    char buffer[512];
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    m_pending.append(buffer, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> LineInput::Next()
{
    const size_t end = m_pending.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = m_pending.substr(0, end);
    // The newline goes too, or the next call would return an empty line. From "ping\nqu" Next
    // returns "ping" and leaves "qu" for later.
    m_pending.erase(0, end + 1);
    return line;
}

bool LineInput::Serve(const std::function<std::string(const std::string &)> &answer)
{
    if (!Read())
        return false;
    while (const std::optional<std::string> command = Next()) {
        if (const std::string reply = answer(*command); !reply.empty())
            Reply(reply);
    }
    return true;
}

void Reply(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace childproc
