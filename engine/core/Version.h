// The tool set's version, set in one place (the top-level build file's
// project version); every program prints it for --version.
#pragma once

namespace vexlin {

// "0.1.0" and the like.
const char* VersionText();

// What --version prints on standard output: "<program> <version>\n".
// Returns the exit status of that run, 0.
int PrintVersion(const char* program);

} // namespace vexlin
