// The cutter's frame-accurate sides: the GOP at a cut point handed to the
// re-encoding of FrameAccurate.h, and the re-encoded pictures put into the
// output in place of the frames the cut keeps there (the start side in place
// of the start GOP's frames before the cut, the end side in place of the end
// GOP's frames after it).
#include <algorithm>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"
#include "plugins/api/FrameDecoderApi.h"
#include "engine/writers/MuxCutter.h"
#include "engine/writers/MuxPlacement.h"

namespace vexlin {

ReencodeInProgress& MuxCutter::sideInProgress(int side)
{
    return side == kFaeSideStart ? startSide_ : endSide_;
}

int MuxCutter::launchSide(int side, int frameNumber, int keepAtMost)
{
    const CutEntry& c = engine().cuts.entries[videoIndex_];
    FrameAccurateJob job;
    job.gop = (side == kFaeSideStart ? startGop_ : endGop_).head();
    job.side = side;
    job.frameNumber = frameNumber;
    job.keepAtMost = keepAtMost;
    // The end side's encoder may run beside the start side's: work files of its own.
    job.workBase = side == kFaeSideStart ? output_.workBase() : output_.workBase() + ".end";
    job.where = "cut " + std::to_string(videoIndex_) + " (" + FormatTime(c.start) + " -> " + FormatTime(c.end) + ")";
    const int result = StartReencode(job, sideInProgress(side));
    if (result < 0) {
        engine().runFlag = 0;
        faeFailed_ = true;
    }
    return result;
}

int MuxCutter::collectSide(int side)
{
    std::vector<ReencodedPicture> pictures;
    const int result = FinishReencode(sideInProgress(side), pictures);
    if (result < 0) {
        engine().runFlag = 0;
        faeFailed_ = true;
    }
    if (result != kFaeDone)
        return result;

    const int64_t frame = engine().frameDuration;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const ReencodedPicture& picture = pictures[i];
        MuxNode* node = NewVideoNodeToFill(static_cast<uint32_t>(picture.bytes.size()), 0);
        if (!node)
            continue;
        std::memcpy(node->data, picture.bytes.data(), picture.bytes.size());
        node->pts = picture.temporalReference * frame + faeOutputPts_;
        if (side == kFaeSideEnd && i == 0)
            node->flag = 1; // the chapter mark
        output_.queueVideo(node);
        // The B-frames carried from the start display before the first
        // picture and are decoded after it.
        if (i == 0)
            queueCarriedB();
    }
    const int64_t taken = static_cast<int64_t>(pictures.size()) * frame;
    faeOutputPts_ += taken;
    CutProgress& p = progress(videoIndex_);
    if (side == kFaeSideStart)
        p.effectiveStart = static_cast<uint32_t>(startGopPts_ + taken);
    else
        p.effectiveEnd = static_cast<uint32_t>(nextIFramePts_ - taken);
    reencoded_ = static_cast<int>(pictures.size());
    return kFaeDone;
}

void MuxCutter::queueCarriedB()
{
    for (MuxNode* b = carriedB_.detachAll(); b;) {
        MuxNode* node = b;
        b = b->next;
        output_.queueVideo(node);
    }
}

bool MuxCutter::startCutExactly()
{
    const CutEntry& c = engine().cuts.entries[videoIndex_];
    if (startGop_.empty() || faeFailed_)
        return false;
    // Frame 0 is the GOP's I-frame: a cut from there starts on the boundary.
    const int startFrame = GopCutFrame(kFaeSideStart, c.frameAccurateStart, startGop_.head());
    if (startFrame <= 0)
        return false;
    startGopPts_ = startGop_.head()->pts;
    if (launchSide(kFaeSideStart, startFrame) != kFaeDone || !startSide_.running())
        return false;
    // The encoder runs while the cut is read; its pictures are put in when
    // the cut is left (nothing inside it is written meanwhile). Until then
    // the effective start stays unknown and the audio from the cut's start
    // waits, up to the latest start the re-encoding can give.
    startLimit_ = startGopPts_ + startSide_.frames() * engine().frameDuration;
    return true;
}

void MuxCutter::finishStartSide()
{
    if (!startSide_.running())
        return;
    reencoded_ = 0;
    if (collectSide(kFaeSideStart) != kFaeDone || reencoded_ == 0)
        progress(videoIndex_).effectiveStart = CutTimeOf(startGopPts_);
}

namespace {

// The end GOP's length when the input ended inside it: it ends after its
// last frame.
int64_t NextIFrameAfter(const NodeQueue& endGop, int64_t endFramePts)
{
    int64_t count = 0;
    for (const MuxNode* node = endGop.head(); node; node = node->next)
        ++count;
    return endFramePts + count * engine().frameDuration;
}

} // namespace

void MuxCutter::feedAfterReencodedEnd(MuxNode* list)
{
    // What the re-encoded pictures replace is left out: the end GOP up to
    // the next I-frame, and the B-frames after that I-frame (they display
    // before it, in the end GOP). The rest is kept material, or inside the
    // next cut.
    int phase = 0; // 0 the end frame, 1 up to the next I-frame, 2 its B-frames, 3 the rest
    while (list) {
        MuxNode* node = list;
        list = list->next;
        node->next = nullptr;
        const int type = FrameTypeOf(*node);
        if (phase == 0) {
            phase = type == kFrameI ? 1 : 0;
            FreeNode(&node);
            continue;
        }
        if (phase == 1 && type != kFrameI) {
            FreeNode(&node);
            continue;
        }
        if (phase == 2 && type == kFrameB) {
            FreeNode(&node);
            continue;
        }
        phase = phase == 1 ? 2 : 3;
        video(node);
    }
}

bool MuxCutter::endAtNextIFrame()
{
    // No frame of the end GOP is kept: the cut ends on the next I-frame, as
    // a cut to that GOP boundary does. The frames before it, and the
    // B-frames after it (they display before it), are left out.
    MuxNode* list = endGop_.detachAll();
    MuxNode* rest = list->next;
    list->next = nullptr;
    FreeNodeList(&list);
    while (rest && FrameTypeOf(*rest) != kFrameI) {
        MuxNode* node = rest;
        rest = rest->next;
        FreeNode(&node);
    }
    while (rest && rest->next && FrameTypeOf(*rest->next) == kFrameB) {
        MuxNode* b = rest->next;
        rest->next = b->next;
        FreeNode(&b);
    }
    if (rest) {
        cutEndPts_ = rest->pts;
        while (rest) {
            MuxNode* node = rest;
            rest = rest->next;
            endGop_.append(node);
        }
        return false;
    }
    // The input ended before the next I-frame: nothing follows the cut, and
    // the B-frames carried from its start refer to a frame left out.
    carriedB_.clear();
    cutOffset_ = nextIFramePts_ - faeOutputPts_;
    offsetAfter_.push_back(cutOffset_);
    videoState_ = VideoCutState::kKept;
    ++videoIndex_;
    return true;
}

bool MuxCutter::leaveCutExactly()
{
    const CutEntry& c = engine().cuts.entries[videoIndex_];
    // Keeping the GOP from frame 0 on is ending on its boundary.
    const int endFrame = endGop_.empty() ? -1 : GopCutFrame(kFaeSideEnd, c.frameAccurateEnd, endGop_.head());
    if (endFrame <= 0 || faeFailed_) {
        finishStartSide();
        return false;
    }
    if (!nextIFrameSeen_)
        nextIFramePts_ = NextIFrameAfter(endGop_, cutEndPts_);
    // The end side's encoder starts before the start side's pictures are
    // waited for, so that the two run side by side.
    const int launched = launchSide(kFaeSideEnd, endFrame);
    finishStartSide();
    if (faeFailed_ || launched != kFaeDone) {
        endSide_.discard();
        return false;
    }
    reencoded_ = 0;
    if (collectSide(kFaeSideEnd) != kFaeDone)
        return false;
    if (reencoded_ == 0)
        return endAtNextIFrame();
    MuxNode* list = endGop_.detachAll();
    cutOffset_ = nextIFramePts_ - faeOutputPts_;
    offsetAfter_.push_back(cutOffset_);
    videoState_ = VideoCutState::kKept;
    ++videoIndex_;
    feedAfterReencodedEnd(list);
    return true;
}

bool MuxCutter::leaveIntoNextCut()
{
    const CutTable& cuts = engine().cuts;
    // Both cut points counted in the one GOP they share.
    const MuxNode* gop = endGop_.head();
    const int from = std::max(GopCutFrame(kFaeSideEnd, cuts.entries[videoIndex_].frameAccurateEnd, gop), 0);
    // (No whole frame between them: nothing to keep, and the two are joined.)
    const int keep =
        std::max(GopCutFrame(kFaeSideStart, cuts.entries[videoIndex_ + 1].frameAccurateStart, gop) - from, 0);
    if (!nextIFrameSeen_)
        nextIFramePts_ = NextIFrameAfter(endGop_, cutEndPts_);
    // The shared GOP is decoded once: the frames from this cut's end frame
    // on, as many as there are before the next cut's start frame.
    int launched = kFaeGopBoundary;
    if (!faeFailed_ && !endGop_.empty() && keep > 0)
        launched = launchSide(kFaeSideEnd, from, keep);
    finishStartSide();
    if (faeFailed_ || launched != kFaeDone || !endSide_.running()) {
        endSide_.discard();
        return false;
    }
    reencoded_ = 0;
    if (collectSide(kFaeSideEnd) != kFaeDone || reencoded_ == 0)
        return false;

    // This cut ends at its end frame, the next begins after the pictures
    // kept: the output goes on from the next cut's end as from its start.
    const int64_t frame = engine().frameDuration;
    const int64_t nextStart = cutEndPts_ + (from + reencoded_) * frame;
    progress(videoIndex_).effectiveEnd = static_cast<uint32_t>(cutEndPts_ + from * frame);
    cutOffset_ = nextStart - faeOutputPts_;
    offsetAfter_.push_back(cutOffset_);
    ++videoIndex_;
    progress(videoIndex_).effectiveStart = static_cast<uint32_t>(nextStart);
    if (cuts.entries[videoIndex_].end == cuts.entries[videoIndex_].start) {
        // The next cut ends in this GOP too: its end side is this end GOP
        // list once more.
        startedInEndGop_ = true;
        leaveVideoCut(nullptr);
        startedInEndGop_ = false;
        return true;
    }
    videoState_ = VideoCutState::kInside;
    feedAfterReencodedEnd(endGop_.detachAll());
    return true;
}

} // namespace vexlin
