// The extensions of each output kind.
#include "engine/writers/OutputChoice.h"

namespace vexlin {

// Looks up both extensions by kind; only elementary and program streams use audioExtension, and
// main points at literals that need no freeing.
OutputExtensions ExtensionsOf(int kind, const std::string& audioExtension)
{
    switch (kind) {
    case kOutputProgram: return {"mpg", audioExtension};
    case kOutputKeyFile: return {"key", ""};
    case kOutputVob: return {"vob", "vob.chp"};
    case kOutputMatroska: return {"mkv", ""};
    case kOutputMp4: return {"mp4", ""};
    // Takes kOutputElementary and any number outside the enum.
    default: return {"m2v", audioExtension};
    }
}

} // namespace vexlin
