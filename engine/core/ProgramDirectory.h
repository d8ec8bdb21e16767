// The directory of the running program, found from its first argument the
// way the shell found the program.
#pragma once

#include <string>

namespace vexlin {

// argv0 with a "/" is taken relative to the working directory; without one
// it is searched in PATH ("." when PATH is unset or empty). Symbolic links
// are followed. Empty when the program cannot be found.
std::string ProgramDirectory(const char* argv0);

bool IsExecutableFile(const std::string& path);

// The first executable file `name` in the directories of PATH, or "". With
// `emptyIsDot` an unset or empty PATH, and an empty entry in it, stand for
// the working directory (as the shell takes them); without it they are
// passed over.
std::string FindOnPath(const std::string& name, bool emptyIsDot);

} // namespace vexlin
