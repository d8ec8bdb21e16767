// Which writer a Kelpo run uses, and what the writer is told before start.
#pragma once

#include <memory>

#include "engine/mpeg/AudioHeaders.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/writers/BaseWriter.h"
#include "kelpo/KelpoOptions.h"

namespace vexlin {

// The writer the options ask for, configured but not yet open; null (after
// a message) when this build has no such writer.
std::unique_ptr<BaseWriter> CreateWriter(const KelpoOptions& options);

// Before start, program-stream writers learn whether the audio is AC-3.
void HandOverAudioCoding(BaseWriter& writer, const KelpoOptions& options, AudioCoding sourceCoding);

// Hole patching and transcoding: the engine's settings from -a and -t (a
// key file run transcodes nothing).
void ApplyAudioOptions(const KelpoOptions& options);

} // namespace vexlin
