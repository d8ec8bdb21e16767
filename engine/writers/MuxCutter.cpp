// The cutter's two state machines and what their steps do; the
// frame-accurate sides are in MuxCutterExact.cpp.
#include "engine/writers/MuxCutter.h"

#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"
#include "engine/writers/MuxPlacement.h"
#include "engine/writers/TimeLine.h"

namespace vexlin {

namespace {

// The run ends this long after the start of a last cut that runs to the end.
constexpr int64_t kRunStopAfter = 900000;

bool Matches(int64_t pts, uint32_t value) { return CutTimeOf(pts) == value; }

// True while `pts` lies before the cut file value (the recording's stamp
// modulo 2^32, taken on the frame's lap of the clock); a cut to the end of
// the recording is never left.
bool Before(int64_t pts, uint32_t value)
{
    if (value == kCutToEnd)
        return true;
    return pts < WidenStamp(pts, value);
}

} // namespace

void StopAtCutToEnd(const MuxNode& node, bool& stopped)
{
    const CutTable& cuts = engine().cuts;
    const CutEntry& last = cuts.entries[cuts.count - 1];
    if (last.end == kCutToEnd && !stopped &&
        RoundToCutTime(node.pts) - WidenStamp(node.pts, last.start) > kRunStopAfter) {
        // Nothing after the start of that cut is written: reading on would
        // only drop frames.
        stopped = true;
        engine().runFlag = 0;
        Msg("\nThe last cut runs to the end of the recording: the run ends here.\n");
    }
}

VideoCutStep NextVideoStep(VideoCutState state, VideoCutEvent event)
{
    using S = VideoCutState;
    using E = VideoCutEvent;
    using A = VideoCutAction;
    const bool end = event == E::kInputEnd;
    const bool boundary = event == E::kBoundaryIFrame || event == E::kBoundaryPFrame || event == E::kBoundaryBFrame;
    const bool bFrame = event == E::kBFrame || event == E::kBoundaryBFrame;
    const bool iFrame = event == E::kIFrame || event == E::kBoundaryIFrame;
    switch (state) {
    case S::kKept:
        if (end)
            return {S::kKept, A::kNothing, false};
        return boundary ? VideoCutStep{S::kStartFrame, A::kNothing, true} : VideoCutStep{S::kKept, A::kKeep, false};
    case S::kStartFrame:
        if (end)
            return {S::kStartDecided, A::kDecideStart, true};
        return {S::kCarriedB, A::kBeginStartGop, false};
    case S::kCarriedB:
        if (end)
            return {S::kStartDecided, A::kDecideStart, true};
        return bFrame ? VideoCutStep{S::kCarriedB, A::kCarryB, false} : VideoCutStep{S::kStartGop, A::kNothing, true};
    case S::kStartGop:
        if (end)
            return {S::kStartDecided, A::kDecideStart, true};
        return {iFrame ? S::kStartGopB : S::kStartGop, A::kAddToStartGop, false};
    case S::kStartGopB:
        if (end || !bFrame)
            return {S::kStartDecided, A::kDecideStart, true};
        return {S::kStartGopB, A::kAddToStartGop, false};
    case S::kStartDecided: return {S::kInside, A::kReplayStartGop, true};
    case S::kInside:
        if (end)
            return {S::kInside, A::kFinishStart, false};
        return boundary ? VideoCutStep{S::kEndFrameB, A::kBeginEndGop, false}
                        : VideoCutStep{S::kInside, A::kDrop, false};
    case S::kEndFrameB:
        if (end)
            return {S::kKept, A::kLeave, true};
        return bFrame ? VideoCutStep{S::kEndFrameB, A::kDrop, false} : VideoCutStep{S::kEndGop, A::kNothing, true};
    case S::kEndGop:
        if (end)
            return {S::kKept, A::kLeave, true};
        return iFrame ? VideoCutStep{S::kEndGopB, A::kAddNextIFrame, false}
                      : VideoCutStep{S::kEndGop, A::kAddToEndGop, false};
    case S::kEndGopB:
        if (end || !bFrame)
            return {S::kKept, A::kLeave, true};
        return {S::kEndGopB, A::kAddToEndGop, false};
    }
    return {S::kInside, A::kDrop, false};
}

AudioCutStep NextAudioStep(AudioCutState state, AudioCutEvent event)
{
    using S = AudioCutState;
    using E = AudioCutEvent;
    using A = AudioCutAction;
    switch (state) {
    case S::kKept:
        return event == E::kBefore ? AudioCutStep{S::kKept, A::kKeep, false}
                                   : AudioCutStep{S::kAwaitingStart, A::kNothing, true};
    case S::kAwaitingStart:
        if (event == E::kReached)
            return {S::kBeforeStart, A::kRelease, true};
        return {S::kAwaitingStart, event == E::kSurelyInside ? A::kDrop : A::kHold, false};
    case S::kBeforeStart:
        return event == E::kBefore ? AudioCutStep{S::kBeforeStart, A::kKeep, false}
                                   : AudioCutStep{S::kInside, A::kNothing, true};
    case S::kInside:
        if (event == E::kBefore)
            return {S::kInside, A::kDrop, false};
        if (event == E::kReached)
            return {S::kBeforeEnd, A::kRelease, true};
        return {S::kInside, A::kHold, false};
    case S::kBeforeEnd:
        return event == E::kBefore ? AudioCutStep{S::kBeforeEnd, A::kDrop, false}
                                   : AudioCutStep{S::kKept, A::kNextCut, true};
    }
    return {S::kInside, A::kDrop, false};
}

MuxCutter::CutProgress& MuxCutter::progress(int index)
{
    if (progress_.size() < static_cast<size_t>(engine().cuts.count))
        progress_.resize(static_cast<size_t>(engine().cuts.count));
    return progress_[static_cast<size_t>(index)];
}

int64_t MuxCutter::offsetBeforeCut(int index) const
{
    if (index <= 0)
        return 0;
    if (static_cast<size_t>(index) <= offsetAfter_.size())
        return offsetAfter_[static_cast<size_t>(index) - 1];
    return cutOffset_;
}

VideoCutEvent MuxCutter::videoEvent(const MuxNode& node, const CutEntry& c) const
{
    const int type = FrameTypeOf(node);
    // Before the cut its start is watched, inside it its end. A cut begins
    // (ends) on the frame at that time or, when the time falls between
    // frames, on the first I-frame after it.
    const uint32_t boundary = videoState_ < VideoCutState::kInside ? c.start : c.end;
    const bool on = Matches(node.pts, boundary) || (type == kFrameI && !Before(RoundToCutTime(node.pts), boundary));
    switch (type) {
    case kFrameI: return on ? VideoCutEvent::kBoundaryIFrame : VideoCutEvent::kIFrame;
    case kFrameB: return on ? VideoCutEvent::kBoundaryBFrame : VideoCutEvent::kBFrame;
    default: return on ? VideoCutEvent::kBoundaryPFrame : VideoCutEvent::kPFrame;
    }
}

AudioCutEvent MuxCutter::audioEvent(const MuxNode& node, const CutEntry& c, const CutProgress& p) const
{
    switch (audioState_) {
    case AudioCutState::kKept:
        return Before(RoundToCutTime(node.pts), c.start) ? AudioCutEvent::kBefore : AudioCutEvent::kReached;
    case AudioCutState::kAwaitingStart:
        if (p.effectiveStart != kUnset)
            return AudioCutEvent::kReached;
        // Past the latest start the re-encoding under way can give, the
        // audio is inside the cut whatever the encoder does.
        if (startSide_.running() && audioIndex_ == videoIndex_ &&
            !Before(node.pts, static_cast<uint32_t>(startLimit_)) && Before(node.pts, c.end))
            return AudioCutEvent::kSurelyInside;
        return AudioCutEvent::kUndecided;
    case AudioCutState::kBeforeStart:
        // Audio up to the frame the video cut at.
        return Before(node.pts, p.effectiveStart) ? AudioCutEvent::kBefore : AudioCutEvent::kReached;
    case AudioCutState::kInside:
        if (Before(node.pts, c.end))
            return AudioCutEvent::kBefore;
        return p.effectiveEnd == kUnset ? AudioCutEvent::kUndecided : AudioCutEvent::kReached;
    case AudioCutState::kBeforeEnd:
        return Before(node.pts, p.effectiveEnd) ? AudioCutEvent::kBefore : AudioCutEvent::kReached;
    }
    return AudioCutEvent::kBefore;
}

void MuxCutter::keepVideo(MuxNode* node)
{
    output_.checkChapter(node->pts);
    node->pts -= cutOffset_;
    output_.queueVideo(node);
}

void MuxCutter::replay(NodeQueue& list, void (MuxCutter::*feed)(MuxNode*))
{
    MuxNode* node = list.detachAll();
    while (node) {
        MuxNode* next = node->next;
        node->next = nullptr;
        (this->*feed)(node);
        node = next;
    }
}

void MuxCutter::video(MuxNode* node)
{
    const CutTable& cuts = engine().cuts;
    if (firstVideo_) {
        firstVideo_ = false;
        if (cuts.entries[0].start == 0) // the recording starts inside a cut
            videoState_ = VideoCutState::kInside;
    }
    if (videoIndex_ >= cuts.count) {
        keepVideo(node);
        return;
    }
    const VideoCutStep step = NextVideoStep(videoState_, videoEvent(*node, cuts.entries[videoIndex_]));
    videoState_ = step.next;
    doVideo(step.action, node);
    if (step.again && node)
        video(node);
}

void MuxCutter::doVideo(VideoCutAction action, MuxNode*& node)
{
    switch (action) {
    case VideoCutAction::kNothing: return;
    case VideoCutAction::kKeep: keepVideo(node); break;
    case VideoCutAction::kBeginStartGop:
        startGop_.append(node);
        faeOutputPts_ = node->pts - cutOffset_;
        break;
    case VideoCutAction::kCarryB:
        node->pts -= cutOffset_;
        carriedB_.append(node);
        break;
    case VideoCutAction::kAddToStartGop: startGop_.append(node); break;
    case VideoCutAction::kDecideStart:
        if (!startCutExactly())
            progress(videoIndex_).effectiveStart = startGop_.empty() ? engine().cuts.entries[videoIndex_].start
                                                                     : CutTimeOf(startGop_.head()->pts);
        return;
    case VideoCutAction::kReplayStartGop:
        // The end frame may lie in the start GOP list (a cut of one GOP).
        replay(startGop_, &MuxCutter::video);
        return;
    case VideoCutAction::kDrop: FreeNode(&node); break;
    case VideoCutAction::kBeginEndGop:
        cutEndPts_ = node->pts;
        nextIFrameSeen_ = false;
        endGop_.append(node);
        break;
    case VideoCutAction::kAddToEndGop: endGop_.append(node); break;
    case VideoCutAction::kAddNextIFrame:
        nextIFramePts_ = node->pts;
        nextIFrameSeen_ = true;
        endGop_.append(node);
        break;
    case VideoCutAction::kLeave: leaveVideoCut(node); return;
    case VideoCutAction::kFinishStart: finishStartSide(); return;
    }
    node = nullptr;
}

void MuxCutter::leaveVideoCut(MuxNode* current)
{
    const CutEntry& c = engine().cuts.entries[videoIndex_];
    CutProgress& p = progress(videoIndex_);
    // A cut entered on its first frame (the recording starts inside it)
    // begins where its start says.
    if (p.effectiveStart == kUnset && !startSide_.running())
        p.effectiveStart = c.start;
    if (meetsNextInsideGop()) {
        if (!leaveIntoNextCut())
            joinNextCut();
        return;
    }
    if (leaveCutExactly())
        return;
    // Begun inside its end GOP, after the pictures re-encoded there, a cut
    // that cannot end to the frame ends on the next I-frame.
    if (startedInEndGop_ && endAtNextIFrame())
        return;
    p.effectiveEnd = CutTimeOf(cutEndPts_);
    cutOffset_ += static_cast<int64_t>(static_cast<uint32_t>(p.effectiveEnd - p.effectiveStart));
    offsetAfter_.push_back(cutOffset_);

    MuxNode* first = endGop_.detachThrough(endGop_.head());
    // The end frame takes the start frame's place in the output and marks a
    // chapter; the B-frames carried from the start are shown before it.
    output_.checkChapter(current ? current->pts : first->pts);
    first->pts -= cutOffset_;
    first->flag = 1;
    output_.queueVideo(first);
    queueCarriedB();
    // The rest of the end GOP is kept material already seen by the next cut
    // (which may start on the next GOP's I-frame).
    videoState_ = VideoCutState::kKept;
    ++videoIndex_;
    replay(endGop_, &MuxCutter::video);
}

bool MuxCutter::meetsNextInsideGop() const
{
    const CutTable& cuts = engine().cuts;
    return videoIndex_ + 1 < cuts.count && CutsMeetInsideGop(cuts.entries[videoIndex_], cuts.entries[videoIndex_ + 1]);
}

void MuxCutter::joinNextCut()
{
    // On GOP boundaries the two are one cut: the first ends where the next
    // begins, and the end GOP is inside the next. The B-frames carried from
    // the first one's start wait for the next one's end.
    CutProgress& p = progress(videoIndex_);
    // (A cut begun inside its end GOP meets the next where it began.)
    const uint32_t meeting = startedInEndGop_ ? p.effectiveStart : CutTimeOf(cutEndPts_);
    p.effectiveEnd = meeting;
    cutOffset_ += static_cast<int64_t>(static_cast<uint32_t>(p.effectiveEnd - p.effectiveStart));
    offsetAfter_.push_back(cutOffset_);
    ++videoIndex_;
    progress(videoIndex_).effectiveStart = meeting;
    videoState_ = VideoCutState::kInside;
    replay(endGop_, &MuxCutter::video);
}

void MuxCutter::audio(MuxNode* node)
{
    const CutTable& cuts = engine().cuts;
    if (firstAudio_) {
        firstAudio_ = false;
        if (cuts.entries[0].start == 0)
            audioState_ = AudioCutState::kInside;
    }
    if (audioIndex_ >= cuts.count) {
        node->pts -= offsetBeforeCut(audioIndex_);
        output_.queueAudio(node);
        return;
    }
    const AudioCutStep step =
        NextAudioStep(audioState_, audioEvent(*node, cuts.entries[audioIndex_], progress(audioIndex_)));
    audioState_ = step.next;
    doAudio(step.action, node);
    if (step.again && node)
        audio(node);
}

void MuxCutter::doAudio(AudioCutAction action, MuxNode*& node)
{
    switch (action) {
    case AudioCutAction::kNothing: return;
    case AudioCutAction::kKeep:
        node->pts -= offsetBeforeCut(audioIndex_);
        output_.queueAudio(node);
        break;
    case AudioCutAction::kHold: heldAudio_.append(node); break;
    case AudioCutAction::kRelease: replay(heldAudio_, &MuxCutter::audio); return;
    case AudioCutAction::kDrop: FreeNode(&node); break;
    case AudioCutAction::kNextCut: ++audioIndex_; return;
    }
    node = nullptr;
}

void MuxCutter::finish()
{
    const CutTable& cuts = engine().cuts;
    if (cuts.count == 0)
        return;
    while (videoIndex_ < cuts.count) {
        const VideoCutStep step = NextVideoStep(videoState_, VideoCutEvent::kInputEnd);
        videoState_ = step.next;
        MuxNode* none = nullptr;
        doVideo(step.action, none);
        if (!step.again)
            break;
    }
    // Audio waiting for a decision the video has now taken.
    replay(heldAudio_, &MuxCutter::audio);
    // Still inside a cut: the B-frames carried from its start refer to a
    // frame that is left out.
    carriedB_.clear();
    heldAudio_.clear();
    startGop_.clear();
    endGop_.clear();
}

} // namespace vexlin
