// One Kelpo run: start-up, the chunk pump and the end sequence.
#pragma once

namespace vexlin {

// The exit code of the program.
int RunKelpo(int argc, char** argv);

} // namespace vexlin
