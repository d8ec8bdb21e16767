// BREAKPROBE: the writer that takes a recording's frames from the engine's
// demultiplexer and measures what the break rules need. Every audio frame
// is decoded for its level; the video is held a few seconds behind the
// audio, and only the GOPs that meet silence are decoded to see whether
// their pictures are black (the GOP before such a run is decoded first, so
// that every picture of it has its references).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/breaks/BreakSettings.h"
#include "engine/breaks/BreakSignals.h"
#include "engine/breaks/FrameSignals.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

class BREAKPROBE : public BaseWriter {
public:
    explicit BREAKPROBE(const BreakSettings& settings);
    ~BREAKPROBE() override;

    [[nodiscard]] int open(const char* name) override; // writes no file
    void process(MuxNode* node) override;
    int start() override { return 1; }
    void finish(int mode) override;
    void close() override;
    void takeStreamFacts(const StreamFacts& facts) override;

    const BreakSignals& signals() const { return signals_; }
    // False when the audio could not be decoded at all (no decoder).
    bool soundDecodable() const { return soundDecodable_; }
    // The video frames held undecided (bounded however long a GOP runs).
    size_t heldFrames() const;

private:
    struct Gop {
        std::vector<MuxNode*> frames; // decode order
        int64_t firstPts = 0, lastPts = 0; // display range
        bool continued = false; // the rest of a GOP too long to hold whole: no I-frame of its own
        void release();
    };
    struct Interval {
        int64_t start = 0, end = 0;
    };

    void takeVideo(MuxNode* node);
    void takeAudio(MuxNode* node);
    void settleHeldGops(bool all);
    void settle(Gop& gop);
    bool silenceMeets(int64_t from, int64_t to) const;
    bool silentAt(int64_t pts) const;
    void decodeGop(const Gop& gop, bool lead);
    void endRun();
    void takePicture(const PictureLight& light);
    void closeMoment();

    BreakSettings settings_;
    BreakSignals signals_;
    SoundLevels sound_;
    PictureLevels pictures_;
    AudioCoding coding_ = kAudioUnknown;
    bool soundTried_ = false;
    bool soundDecodable_ = true;

    std::vector<Interval> silence_; // in time order, merged
    int64_t latestAudioPts_ = -1;

    Gop current_;
    std::deque<Gop> held_;
    Gop previous_; // the last GOP settled, kept as the lead of a decoded run
    bool decoding_ = false;
    std::vector<int64_t> untrusted_; // pictures of this run decoded without their references
    std::vector<uint8_t> sequenceHeader_;

    bool momentOpen_ = false;
    QuietMoment moment_;
    bool runGoesOn_ = false; // the next picture follows the last one measured
};

} // namespace vexlin
