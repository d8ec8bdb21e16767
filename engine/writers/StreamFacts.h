// What the analysis of a recording found, handed to the run's writer once,
// before the first parsed frame reaches it.
#pragma once

#include <cstdint>

#include "engine/mpeg/AudioHeaders.h"
#include "engine/readers/InputSelect.h"
#include "engine/ty/TyFormat.h"

namespace vexlin {

struct StreamFacts {
    // The recorder a TyStream comes from; undecided for a program stream.
    TivoType recorder = kTivoUndecided;
    InputKind input = InputKind::TyStream;
    AudioCoding audioCoding = kAudioUnknown;
    uint32_t audioFrameDuration = 0; // one audio frame's duration, 90 kHz ticks
    uint32_t audioFrameSize = 0;     // one audio frame's size, bytes
};

} // namespace vexlin
