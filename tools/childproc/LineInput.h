// The program's side of the line protocol: command lines read from its
// standard input (or another descriptor) as they come, a part line kept
// until the rest arrives.
//
//   childproc::LineInput control(STDIN_FILENO);
//   if (!control.Read())                  // once poll shows input
//       ...                               // end of input
//   while (const auto line = control.Next())
//       Answer(*line);
#pragma once

#include <optional>
#include <string>

namespace childproc {

class LineInput
{
public:
    explicit LineInput(int fd)
        : m_fd(fd)
    {
    }

    // Reads what has come, without waiting for more; false at the end of
    // input (or when it cannot be read).
    bool Read();
    // The next whole line read, without its newline; nothing until one is.
    std::optional<std::string> Next();

private:
    int m_fd;
    std::string m_pending;
};

} // namespace childproc
