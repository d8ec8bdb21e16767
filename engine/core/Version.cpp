/*
 * Supplies the version text compiled in through a macro and prints it for a named program.
 */
#include "engine/core/Version.h"

#include <cstdio>

namespace vexlin {

const char* VersionText() { return VEXLIN_VERSION; }

int PrintVersion(const char* program)
{
    std::printf("%s %s\n", program, VersionText());
    std::fflush(stdout);
    return 0;
}

} // namespace vexlin
