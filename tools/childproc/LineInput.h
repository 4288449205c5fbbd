// The program's side of the line protocol: command lines read from its
// standard input (or another descriptor) as they come, a part line kept
// until the rest arrives.
//
//   childproc::LineInput control(STDIN_FILENO);
//   if (!control.Read())                  // once poll shows input
//       ...                               // end of input
//   while (const auto line = control.Next())
//       Answer(*line);
//
// or, where every command is answered by one line on standard output:
//   if (!control.Serve([&](const std::string &command) { return Answer(command); }))
//       ...                               // end of input
#pragma once

#include <functional>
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
    // Reads what has come and answers each whole command line in it with
    // the line answer gives, on standard output at once. An empty answer
    // is the program's to give later (with Reply). False at the end of
    // input.
    bool Serve(const std::function<std::string(const std::string &)> &answer);

private:
    int m_fd;
    std::string m_pending;
};

// One line on standard output, sent at once: the test waits for it.
void Reply(const std::string &line);

} // namespace childproc
