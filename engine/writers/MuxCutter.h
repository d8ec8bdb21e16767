// The cutter of the one-file multiplexers (MUXER, NEWMUXER): which frames a
// cut list keeps, in which order they reach the queues and with which time
// stamps. Every cut is entered on the frame at its start and left on the
// frame at its end, on GOP boundaries or, when its entry gives field
// numbers (CutFields.h), to the frame (FrameAccurate.h); the kept segments
// follow each other without a time gap. Video decides where each cut really begins and
// ends; audio waits for those decisions and follows them.
//
// The two state machines are tables (NextVideoStep, NextAudioStep): the
// cutter turns each frame into an event of the state it is in, takes the
// step, and does the step's action.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cuts/CutTables.h"
#include "engine/mux/MuxNode.h"
#include "engine/mux/NodeQueue.h"
#include "engine/writers/FrameAccurate.h"

namespace vexlin {

// Video, one cut (decode order).
enum class VideoCutState : uint8_t {
    kKept = 0,         // kept material, the cut ahead
    kStartFrame = 1,   // the cut's start frame
    kCarriedB = 2,     // the B-frames right after it (they display before it)
    kStartGop = 3,     // the rest of the start GOP, up to the next GOP's I-frame
    kStartGopB = 4,    // the B-frames after that I-frame
    kStartDecided = 5, // the start GOP is complete and its side decided
    kInside = 6,       // inside the cut
    kEndFrameB = 7,    // the B-frames right after the end frame (they display before it)
    kEndGop = 8,       // the rest of the end GOP, up to the next GOP's I-frame
    kEndGopB = 9,      // the B-frames after that I-frame
};
constexpr int kVideoCutStates = 10;

// A video frame as the state sees it: its type, and whether it is on the
// boundary the state watches (the cut's start frame, or an I-frame past the
// start, before the cut; the end frame, or an I-frame past the end, inside).
// A frame of unknown type counts as a P-frame.
enum class VideoCutEvent : uint8_t {
    kIFrame,
    kPFrame,
    kBFrame,
    kBoundaryIFrame,
    kBoundaryPFrame,
    kBoundaryBFrame,
    kInputEnd, // no more frames come
};
constexpr int kVideoCutEvents = 7;

enum class VideoCutAction : uint8_t {
    kNothing,
    kKeep,           // to the video queue, the cut offset taken off
    kBeginStartGop,  // first of the start GOP list; the cut's place in the output noted
    kCarryB,         // to the carried B-frame list, the cut offset taken off
    kAddToStartGop,
    kDecideStart,    // the start side: on the GOP boundary, or its re-encoding started
    kReplayStartGop, // the start GOP list fed again (inside the cut: the end frame may be in it)
    kDrop,
    kBeginEndGop,    // first of the end GOP list: the end frame
    kAddToEndGop,
    kAddNextIFrame,  // the I-frame after the end GOP, to the end GOP list
    kLeave,          // the end GOP goes out; the next cut is approached
    kFinishStart,    // the input ended inside the cut: what its start side made goes out
};

struct VideoCutStep {
    VideoCutState next;    // set before the action (which may move on further: leaving a cut)
    VideoCutAction action;
    bool again;            // the same frame, or the end of input, is taken again afterwards
};
VideoCutStep NextVideoStep(VideoCutState state, VideoCutEvent event);

// Audio, one cut.
enum class AudioCutState : uint8_t {
    kKept = 0,          // kept material, the cut ahead
    kAwaitingStart = 1, // past the cut's start: waiting for the video to decide it
    kBeforeStart = 2,   // before the frame the video cut at
    kInside = 3,        // inside the cut
    kBeforeEnd = 4,     // past the cut's end, before the frame the video left it at
};
constexpr int kAudioCutStates = 5;

// An audio frame against the time the state watches: the cut's start (kept),
// the video's start decision (awaiting it), the effective start, the cut's
// end (inside) and the effective end.
enum class AudioCutEvent : uint8_t {
    kBefore,       // before that time
    kUndecided,    // past the cut's start or end, which the video has not decided yet
    kSurelyInside, // undecided, but past the latest start the re-encoding under way can give
    kReached,      // at or past that time, decided
};
constexpr int kAudioCutEvents = 4;

enum class AudioCutAction : uint8_t {
    kNothing,
    kKeep,    // to the audio queue, the offset of its segment taken off
    kHold,    // to the held audio list
    kRelease, // the held audio list fed again
    kDrop,
    kNextCut, // the cut at the audio cut index is done with
};

struct AudioCutStep {
    AudioCutState next;
    AudioCutAction action;
    bool again;
};
AudioCutStep NextAudioStep(AudioCutState state, AudioCutEvent event);

// Where the cutter's decisions go: the multiplexer's queues.
class CutOutput {
public:
    // The chapter check for a kept video frame, at its PTS in the recording.
    virtual void checkChapter(int64_t pts) = 0;
    // Kept frames, stamped for the output.
    virtual void queueVideo(MuxNode* node) = 0;
    virtual void queueAudio(MuxNode* node) = 0;
    // The path the frame-accurate work files are named from.
    virtual const std::string& workBase() const = 0;

protected:
    ~CutOutput() = default;
};

// The run's early end at a last cut that runs to the end of the recording:
// once a frame (the recording's time, a cut list loaded) lies well past that
// cut's start, nothing more can be kept. Clears the run flag with a message,
// once, and sets `stopped`.
void StopAtCutToEnd(const MuxNode& node, bool& stopped);

class MuxCutter {
public:
    explicit MuxCutter(CutOutput& output) : output_(output) {}

    // A video or audio frame of the input, with a cut list loaded.
    void video(MuxNode* node);
    void audio(MuxNode* node);
    // The end of the input: a cut whose end frame was seen is left with the
    // frames there are; whatever is still held inside a cut is freed.
    void finish();

    // Ticks removed by cuts so far: the output's time is the recording's less
    // this.
    int64_t cutOffset() const { return cutOffset_; }
    void clearCutOffset() { cutOffset_ = 0; }

private:
    static constexpr uint32_t kUnset = 0xFFFFFFFFu;
    // Where a cut really began and ended in the recording's time, as the
    // video decided it (kUnset until then): the audio cuts there.
    struct CutProgress {
        uint32_t effectiveStart = kUnset;
        uint32_t effectiveEnd = kUnset;
    };
    CutProgress& progress(int index);

    VideoCutEvent videoEvent(const MuxNode& node, const CutEntry& c) const;
    AudioCutEvent audioEvent(const MuxNode& node, const CutEntry& c, const CutProgress& p) const;
    void doVideo(VideoCutAction action, MuxNode*& node);
    void doAudio(AudioCutAction action, MuxNode*& node);

    void keepVideo(MuxNode* node);
    void replay(NodeQueue& list, void (MuxCutter::*feed)(MuxNode*));
    // Leaves the cut at the video cut index; `current` is the frame after
    // the end GOP (none at the end of the input).
    void leaveVideoCut(MuxNode* current);
    // The cut offset that holds for audio before the cut at `index`.
    int64_t offsetBeforeCut(int index) const;
    // True when the cut at the video cut index ends in the GOP where the
    // next one starts, with frames between them kept.
    bool meetsNextInsideGop() const;
    // The two cuts that meet inside the end GOP taken as one (their sides
    // on the GOP boundary): the next cut is inside already.
    void joinNextCut();

    // Frame-accurate cuts (the multiplexer's side of FrameAccurate.h). One
    // side of the cut at the video cut index, on its start or end GOP list:
    // launchSide decodes the GOP and starts the encoder (the result of
    // StartReencode), collectSide waits for it and puts the re-encoded
    // pictures into the video queue (0, or the result of FinishReencode).
    // The run flag is cleared on a negative result. `keepAtMost` (side 1):
    // only that many frames from the end frame on are kept, the next cut
    // starting after them.
    int launchSide(int side, int frameNumber, int keepAtMost = -1);
    int collectSide(int side);
    ReencodeInProgress& sideInProgress(int side);
    // Start and leave the cut exactly when its entry asks for it and the
    // step succeeds; false: the side is to be cut on its GOP boundary. A
    // start under way is finished (its pictures put in, its effective start
    // set) by finishStartSide when the cut is left.
    bool startCutExactly();
    void finishStartSide();
    bool leaveCutExactly();
    // The cut left to the frame into the next one, which starts in its end
    // GOP: that GOP decoded once, the frames between the two re-encoded.
    // False: nothing was put in, the two are to be joined.
    bool leaveIntoNextCut();
    // The cut ends on the I-frame after its end GOP, whose frames are left
    // out: true when the input ended before it (the cut is left), false when
    // the end GOP list now starts there (to be left on that boundary).
    bool endAtNextIFrame();
    // The end GOP list after its re-encoded pictures went in: what they
    // replace is left out, the rest fed on.
    void feedAfterReencodedEnd(MuxNode* list);
    void queueCarriedB();

    CutOutput& output_;
    VideoCutState videoState_ = VideoCutState::kKept;
    AudioCutState audioState_ = AudioCutState::kKept;
    int videoIndex_ = 0; // the cut being approached or cut
    int audioIndex_ = 0;
    bool firstVideo_ = true;
    bool firstAudio_ = true;
    int64_t cutOffset_ = 0;
    std::vector<CutProgress> progress_;

    int64_t cutEndPts_ = 0;         // the cut's end frame
    int64_t nextIFramePts_ = 0;     // the I-frame that follows the end GOP
    bool nextIFrameSeen_ = false;   // (the input may end before it)
    int64_t faeOutputPts_ = 0;      // where the next re-encoded pictures go in the output
    int reencoded_ = 0;             // pictures the last frame-accurate step put in
    bool faeFailed_ = false;        // a step failed for good: the run ends, no step is tried again
    bool startedInEndGop_ = false;  // the cut being left began inside its end GOP
    int64_t startGopPts_ = 0;       // the start GOP's I-frame
    int64_t startLimit_ = 0;        // the latest effective start the start side under way can give
    ReencodeInProgress startSide_;
    ReencodeInProgress endSide_;
    // The frames from the start frame to the next GOP's first P-frame, and
    // from the end frame to the next GOP's first P-frame.
    NodeQueue startGop_;
    NodeQueue endGop_;
    // The B-frames right after the start frame (they display before it).
    NodeQueue carriedB_;
    NodeQueue heldAudio_;
    // The cut offset after each cut left so far: audio, which trails the
    // video, is stamped with the offset of its own segment.
    std::vector<int64_t> offsetAfter_;
};

} // namespace vexlin
