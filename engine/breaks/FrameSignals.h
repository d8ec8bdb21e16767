// The two measurements the break finder takes from a recording: the sound
// level of each audio frame (decoded with libavcodec) and the brightness of
// each decoded picture (libmpeg2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/mpeg/AudioHeaders.h"

namespace vexlin {

// The level of one stretch of decoded sound.
struct SoundBlock {
    int64_t pts = 0;      // 90 kHz, where it starts
    int64_t duration = 0; // 90 kHz
    double levelDb = 0;   // RMS over all channels, dB of full scale (-200 for digital zero)
};

// Decodes Layer II or AC-3 frames and reports the level of each quarter of
// a frame. A frame the decoder rejects is reported as one block at 0 dB: a
// damaged frame is no evidence of silence.
class SoundLevels {
public:
    SoundLevels();
    ~SoundLevels();
    SoundLevels(const SoundLevels&) = delete;
    SoundLevels& operator=(const SoundLevels&) = delete;

    // False when no decoder for the coding is there.
    bool open(AudioCoding coding);
    bool isOpen() const;
    using BlockOutput = std::function<void(const SoundBlock&)>;
    // One whole audio frame with its PTS and its duration in 90 kHz ticks.
    void decode(const uint8_t* frame, size_t length, int64_t pts, int64_t duration, const BlockOutput& output);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How bright one picture is, from every fourth pixel of every fourth row.
struct PictureLight {
    int64_t pts = 0;        // the tag the picture was fed with
    double meanLuma = 0;    // 0..255
    double brightShare = 0; // share of the samples brighter than the bright level
};

// Decodes runs of pictures in decode order, each fed whole with its PTS as
// its tag, and reports each picture in display order. A run ends with
// endRun, which also hands out the last reference picture; the next run may
// start anywhere at a sequence header.
class PictureLevels {
public:
    explicit PictureLevels(int brightLuma);
    ~PictureLevels();
    PictureLevels(const PictureLevels&) = delete;
    PictureLevels& operator=(const PictureLevels&) = delete;

    using PictureOutput = std::function<void(const PictureLight&)>;
    // A negative pts feeds headers that hold no picture.
    void decode(const uint8_t* picture, size_t length, int64_t pts, const PictureOutput& output);
    void endRun(const PictureOutput& output);

private:
    void parse(const PictureOutput& output);
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vexlin
