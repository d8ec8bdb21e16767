// The directory of the running program, found from its first argument the
// way the shell found the program.
#pragma once

#include <string>

namespace vexlin {

// argv0 with a "/" is taken relative to the working directory; without one
// it is searched in PATH ("." when PATH is unset or empty). Symbolic links
// are followed. Empty when the program cannot be found.
std::string ProgramDirectory(const char* argv0);

} // namespace vexlin
