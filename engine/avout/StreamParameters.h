// What a Matroska or MP4 file's stream headers say about the MPEG-2 video
// and the audio, read from the first frames themselves (the frames are
// copied as they are, so their own headers are the truth).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/mpeg/AudioHeaders.h"

namespace vexlin {

enum class FieldOrder { kUnknown, kProgressive, kTopFirst, kBottomFirst };

struct VideoParameters {
    int width = 0;
    int height = 0;
    // The pixel aspect ratio that gives the display aspect ratio of the
    // sequence header (0/0 when it names none).
    int pixelAspectNum = 0;
    int pixelAspectDen = 0;
    int frameRateNum = 0; // 30000/1001, 25/1, ...
    int frameRateDen = 0;
    FieldOrder fieldOrder = FieldOrder::kUnknown;
    // The sequence header and its extensions, up to the GOP or picture
    // header: the codec's private data in both containers.
    std::vector<uint8_t> sequenceHeader;
};

// From a video frame that starts with a sequence header (the first frame of
// a GOP as the writers get it); false when it does not.
bool ReadVideoParameters(const uint8_t* frame, size_t length, VideoParameters& parameters);

struct AudioParameters {
    AudioCoding coding = kAudioUnknown;
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;
    uint32_t frameDuration = 0; // 90 kHz ticks
};

// From an audio frame that starts with its sync; false when it does not or
// its header is reserved.
bool ReadAudioParameters(const uint8_t* frame, size_t length, AudioParameters& parameters);

} // namespace vexlin
