// Recordings for testing a commercial break finder, and the truth of each.
//
// A recording is show segments (testsrc2 with a 1 kHz tone) alternating with
// breaks of 2-8 spots (other synthetic sources, each with a tone of its own
// pitch), every spot bounded by 0.2-1.0 s of black pictures over silence.
// Inside the show lie traps that are no breaks: fades to black with the tone
// going on, silence over the picture, a single black frame, and black over
// silence for fewer than 3 frames.
//
// Nothing is encoded per recording: short pieces (the show, the spots, black
// of every length from 1 to 30 frames, the fade; each of closed GOPs of at
// most 15 pictures) are encoded once with ffmpeg into the build tree, in a
// folder named after their parameters, and the builder composes a recording
// of their GOPs with continuous time stamps and chunk sequence values.
//
// Times in the truth count from the first displayed picture; a span is
// [first, end) in display frames (video) or audio frames (silence), with its
// seconds and its 33-bit PTS (the PTS written for its first frame and the
// PTS just after its last). A break runs from the first black picture before
// its first spot to the end of the black after its last one: the shows are
// what lies between the breaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TyBuilder.h"

namespace vexlin::test {

struct BreakRecordingRecipe {
    int number = 0;           // seeds the plan; names the recording
    bool pal = false;         // 25 Hz (352x288 or 720x576); else 29.97 Hz (352x240 or 720x480)
    AudioCoding coding = AudioCoding::kLayerII;
    bool damaged = false;     // chunk damage, an audio hole and a garbled picture inside the shows
    int minutes = 30;
    int seconds = 0;          // > 0: this long instead (short recordings for tests; breaks
                              // then take at most a sixth of it)
    Layout layout = Layout::kSeries2;
    bool bench = false;       // full-size pictures
    bool tmf = false;         // in a .tmf container
    // "break07-ntsc-ac3-damaged-41min" and the like (no extension).
    std::string name() const;
};

// The recordings of the set: 20 of them, 29.97 and 25 Hz, Layer II and AC-3,
// clean and damaged, 30-60 minutes; `bench`: the same at full size.
std::vector<BreakRecordingRecipe> BreakSet(bool bench = false);

struct TruthSpan {
    int64_t first = 0, end = 0; // frames (display order), or audio frames for silence
    double start = 0, stop = 0; // seconds after the first displayed picture
    uint64_t startPts = 0, endPts = 0;
    bool empty() const { return end <= first; }
};

struct TruthSpot {
    TruthSpan span;
    int source = 0;  // which spot clip
    int pitch = 0;   // its tone in Hz
};

struct TruthBreak {
    TruthSpan span;
    std::vector<TruthSpot> spots;
    std::vector<TruthSpan> black;   // spots + 1 bounds, in order
    std::vector<TruthSpan> silence; // the audio frames left silent over each bound
};

enum class TrapKind { kFade, kSilence, kBlackFrame, kShortBlackSilence };
// "fade", "silence", "black-frame", "short-black-silence".
const char* TrapKindName(TrapKind kind);

struct TruthTrap {
    TrapKind kind = TrapKind::kFade;
    TruthSpan span;    // the whole trap (a fade: from its first dimmed picture to its last)
    TruthSpan black;   // its black pictures (none for kSilence)
    TruthSpan silence; // its silent audio frames (none for kFade, kBlackFrame)
};

struct TruthDamage {
    std::string kind;  // "duplicate", "zero-count", "noise", "out-of-order", "audio-hole", "garbled-picture"
    int chunk = -1;    // logical chunk, for chunk damage
    TruthSpan span;    // the frames (audio frames for the hole) it touches
};

struct BreakTruth {
    std::string name;
    Layout layout = Layout::kSeries2;
    AudioCoding coding = AudioCoding::kLayerII;
    int width = 0, height = 0;
    int frameRateNum = 0, frameRateDen = 1;
    uint32_t frameTicks = 0, audioFrameTicks = 0;
    uint64_t firstPts = 0;        // PTS of the first displayed picture
    int64_t frames = 0;           // display frames in the recording
    double seconds = 0;
    int showPitch = 0;            // the show's tone in Hz
    std::vector<TruthSpan> shows; // breaks.size() + 1 of them
    std::vector<TruthBreak> breaks;
    std::vector<TruthTrap> traps;
    std::vector<TruthDamage> damage;
};

// The builder's options for a recording and its truth; encodes the pieces
// it needs when they are missing. False with a message when ffmpeg fails.
bool PlanBreakRecording(const BreakRecordingRecipe& recipe, BuildOptions* options, BreakTruth* truth,
                        std::string* error);

// The recording, built once into RecordingDir() (with its truth beside it as
// PATH.truth.json); its path, or "" with *error set.
std::string BreakRecording(const BreakRecordingRecipe& recipe, BreakTruth* truth = nullptr,
                           std::string* error = nullptr);

// Builds the recording into `path` and its truth into the file `truthPath`.
bool WriteBreakRecording(const BreakRecordingRecipe& recipe, const std::string& path, const std::string& truthPath,
                         BreakTruth* truth, std::string* error);

// The truth as JSON ("version": 1).
std::string BreakTruthJson(const BreakTruth& truth);

// The folder the pieces of a format are encoded into.
std::string BreakPieceDir(bool pal, bool bench);

} // namespace vexlin::test
