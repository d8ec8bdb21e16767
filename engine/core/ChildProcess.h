// Outside programs the engine runs (mpeg2enc for frame-accurate cuts): found
// in the program directory first, then on PATH, and started with an argument
// vector through posix_spawn, never through a shell, so that paths with
// blanks or quotes reach the program as they are.
#pragma once

#include <string>
#include <vector>

namespace vexlin {

// The path of `name` in `programDirectory` when it is an executable file
// there, otherwise the first executable `name` in the directories of PATH;
// "" when neither has one.
std::string FindHelperProgram(const std::string& programDirectory, const std::string& name);

struct ChildRun {
    bool started = false;   // false: posix_spawn failed (error says why)
    int exitCode = -1;      // the exit status when it exited
    int signal = 0;         // the signal that ended it, 0 when it exited
    std::string error;      // why it could not be started
    std::string outputTail; // the end of what it wrote to standard output and error
    bool succeeded() const { return started && signal == 0 && exitCode == 0; }
};

// Runs args[0] (a path) with args as its argument vector, standard input from
// /dev/null, standard output and error collected (their last 4 KiB kept), and
// waits for it to end.
ChildRun RunChildProgram(const std::vector<std::string>& args);

// Runs args[0] (a path) with args as its argument vector and everything
// inherited (standard input, output and error, the environment), and waits
// for it to end; nothing is collected (outputTail stays empty). For a
// program the user works in, such as the key-frame editor.
ChildRun RunAttachedProgram(const std::vector<std::string>& args);

} // namespace vexlin
