#include "engine/core/Version.h"

namespace vexlin {

const char* VersionText() { return VEXLIN_VERSION; }

} // namespace vexlin
