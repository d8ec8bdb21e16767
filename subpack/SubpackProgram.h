// The subpack program: a DVD menu's still video and its highlight bitmap
// become one program stream with the highlight as a sub-picture.
#pragma once

namespace vexlin {

// Runs the program on its command line; returns the exit code.
int RunSubpack(int argc, char** argv);

} // namespace vexlin
