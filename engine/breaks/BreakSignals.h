// What one pass over a recording tells the break rules: the moments that are
// black and silent at once, where the I-frames are, and how much of the
// recording was seen of each kind.
#pragma once

#include <cstdint>
#include <vector>

namespace vexlin {

// Consecutive pictures that are black while the sound is silent. Times on
// the recording's own (widened) time line, 90 kHz.
struct QuietMoment {
    int64_t start = 0; // the first such picture
    int64_t end = 0;   // the end of the last one (its PTS plus a frame)
    int frames = 0;
};

struct BreakSignals {
    std::vector<QuietMoment> moments;   // in time order, every length
    std::vector<int64_t> iFrames;       // PTS of every I-frame, in stream order
    int64_t frameDuration = 3003;
    int64_t firstVideoPts = -1, lastVideoEnd = -1; // lowest and highest (PTS plus a frame) seen
    int64_t firstAudioPts = -1, lastAudioEnd = -1;
    uint64_t videoFrames = 0;
    uint64_t audioFrames = 0;
    uint64_t decodedPictures = 0; // pictures decoded to look at (near silence)
    uint64_t blackPictures = 0;   // of those, black
    int64_t silentTicks = 0;      // total silent sound
    int64_t longestMoment = 0;    // ticks
};

} // namespace vexlin
