// A program started with its standard input and output on pipes, to which a
// test fixture sends command lines and from which it reads reply lines.
//
//   childproc::ChildProcess program("the emulator", { ProgramDir() + "/pn532-emu", ... }, 2s);
//   program.WriteLine("beeps?");
//   std::optional<std::string> reply = program.ReadLine(5s);
//
// The constructor throws std::runtime_error when the program cannot be
// started. The destructor sends "quit" and closes the program's input, waits
// for it to end for the quit time given, and kills it after that.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace childproc {

// The folder of the running program, where the programs the tests start
// are built.
std::string ProgramDir();

class ChildProcess
{
public:
    // name says what the program is in error messages ("the emulator");
    // args[0] is the program's path.
    ChildProcess(std::string name, std::vector<std::string> args, std::chrono::milliseconds quitTime);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Throws std::runtime_error when the line cannot be written whole.
    void WriteLine(const std::string &line);
    // The next line the program writes, or nothing when none comes within
    // timeout; throws std::runtime_error when the program has ended.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    pid_t Pid() const { return m_pid; }

private:
    void Stop();

    std::string m_name;
    std::chrono::milliseconds m_quitTime;
    pid_t m_pid = -1;
    int m_toProgram = -1, m_fromProgram = -1;
    std::string m_pending; // bytes read beyond the last line
};

} // namespace childproc
