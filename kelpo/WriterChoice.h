// What a Kelpo run writes, and the audio stages its options set.
#pragma once

#include "engine/writers/OutputChoice.h"
#include "kelpo/KelpoOptions.h"

namespace vexlin {

// The output the options ask for: Matroska or MP4 (with the metadata of the
// recording's NAME.txt), key file, one program stream per segment, the
// new-format multiplexer, the multiplexer, elementary streams, in that order
// of precedence.
OutputDescription KelpoOutput(const KelpoOptions& options);

// Hole patching and transcoding: the engine's settings from -a and -t (a
// key file run transcodes nothing).
void ApplyAudioOptions(const KelpoOptions& options);

} // namespace vexlin
