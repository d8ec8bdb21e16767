// MUXER with a cut list: every cut is entered on the I-frame at its start and
// left on the I-frame at its end, and the kept segments follow each other
// without a time gap (the cut offset, the ticks removed so far, comes off
// every time stamp that reaches the queues). Video decides where each cut
// begins and ends; audio waits for those decisions and follows them.
//
// Video states of one cut: 0 kept material; 1 the start frame; 2 the B-frames
// right after it; 3 the rest of the start GOP; 4 the B-frames after the next
// GOP's I-frame; 5 the start is decided; 6 inside the cut; 7 the B-frames
// right after the end frame; 8 the rest of the end GOP; 9 the B-frames after
// the next GOP's I-frame. Audio states: 0 kept; 1 waiting for the video's
// start; 2 before the start; 3 inside the cut; 4 before the video's end.
#include <cstdint>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutTables.h"
#include "plugins/api/FrameDecoderApi.h"
#include "engine/writers/MuxPlacement.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/TimeLine.h"

namespace vexlin {

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFFu;
// The run ends this long after the start of a last cut that runs to the end.
constexpr int64_t kRunStopAfter = 900000;

// Cut boundaries are whole milliseconds (the cut file's time text), taken
// from the 32-bit stamp the cut file holds.
int64_t Rounded(int64_t pts) { return pts - static_cast<uint32_t>(pts) % 90; }

bool Matches(int64_t pts, uint32_t value) { return static_cast<uint32_t>(Rounded(pts)) == value; }

// A cut file value (the recording's stamp modulo 2^32) on the time line of a
// frame: the same lap unless the clock passed 2^32 a short while before or
// after the frame.
int64_t OnTimeLine(int64_t near, uint32_t value) { return WidenStamp(near, value); }

// True while `pts` lies before the cut file value; a cut to the end of the
// recording is never left.
bool Before(int64_t pts, uint32_t value)
{
    if (value == kCutToEnd)
        return true;
    return pts < OnTimeLine(pts, value);
}

void ForEach(MuxNode* list, void (*feed)(void*, MuxNode*), void* context)
{
    while (list) {
        MuxNode* node = list;
        list = list->next;
        node->next = nullptr;
        feed(context, node);
    }
}

} // namespace

void MUXER::reportFrameAccurateEntries()
{
    const CutTable& cuts = engine().cuts;
    for (int i = 0; i < cuts.count; ++i) {
        const CutEntry& entry = cuts.entries[i];
        // Frame 0 is the GOP's first frame: the boundary itself.
        if (entry.frameAccurateStart <= 0 && entry.frameAccurateEnd <= 0)
            continue;
        Msg("Cut %d (%s -> %s) asks for frame-accurate editing, which the per-segment multiplexer does not do: it is "
            "cut on the GOP boundaries at its start and end.\n",
            i, FormatTime(entry.start).c_str(), FormatTime(entry.end).c_str());
    }
}

int64_t MUXER::offsetBeforeCut(int index) const
{
    if (index <= 0)
        return 0;
    if (static_cast<size_t>(index) <= cut_.offsetAfter.size())
        return cut_.offsetAfter[static_cast<size_t>(index) - 1];
    return cutOffset;
}

void MUXER::processWithCuts(MuxNode* node)
{
    const CutTable& cuts = engine().cuts;
    const CutEntry& last = cuts.entries[cuts.count - 1];
    if (last.end == kCutToEnd && !stoppedAtCutToEnd &&
        Rounded(node->pts) - OnTimeLine(node->pts, last.start) > kRunStopAfter) {
        // Nothing after the start of that cut is written: reading on would
        // only drop frames.
        stoppedAtCutToEnd = true;
        engine().runFlag = 0;
        Msg("\nThe last cut runs to the end of the recording: the run ends here.\n");
    }
    if (node->kind == kNodeVideo)
        cutVideo(node);
    else
        cutAudio(node);
}

void MUXER::keepVideo(MuxNode* node)
{
    checkChapter(node->pts);
    node->pts -= cutOffset;
    queueVideo(node);
}

void MUXER::cutVideo(MuxNode* node)
{
    CutTable& cuts = engine().cuts;
    if (cut_.firstVideo) {
        cut_.firstVideo = false;
        if (cuts.entries[0].start == 0) // the recording starts inside a cut
            cut_.videoState = 6;
    }
    if (cut_.videoIndex >= cuts.count) {
        keepVideo(node);
        return;
    }
    CutEntry& c = cuts.entries[cut_.videoIndex];
    const int type = FrameTypeOf(*node);
    switch (cut_.videoState) {
    case 0:
        // A cut begins on the frame at its start or, when its start falls
        // between frames, on the first I-frame after it.
        if (!Matches(node->pts, c.start) && !(type == kFrameI && !Before(Rounded(node->pts), c.start))) {
            keepVideo(node);
            return;
        }
        cut_.videoState = 1;
        [[fallthrough]];
    case 1:
        cut_.startGop.append(node);
        cut_.cutStartOutputPts = node->pts - cutOffset;
        cut_.faeOutputPts = cut_.cutStartOutputPts;
        cut_.videoState = 2;
        return;
    case 2:
        if (type == kFrameB) {
            node->pts -= cutOffset;
            cut_.carriedB.append(node);
            return;
        }
        cut_.videoState = 3;
        [[fallthrough]];
    case 3:
        cut_.startGop.append(node);
        if (type == kFrameI)
            cut_.videoState = 4;
        return;
    case 4:
        if (type == kFrameB) {
            cut_.startGop.append(node);
            return;
        }
        if (!startCutExactly())
            c.effectiveStart = static_cast<uint32_t>(Rounded(cut_.startGop.head()->pts));
        cut_.videoState = 5;
        [[fallthrough]];
    case 5: {
        // The end frame may lie in the start GOP list (a cut of one GOP).
        cut_.videoState = 6;
        ForEach(cut_.startGop.detachAll(), [](void* self, MuxNode* n) { static_cast<MUXER*>(self)->cutVideo(n); },
                this);
        cutVideo(node);
        return;
    }
    case 6:
        if (!Matches(node->pts, c.end) && !(type == kFrameI && !Before(Rounded(node->pts), c.end))) {
            FreeNode(&node);
            return;
        }
        cut_.cutEndPts = node->pts;
        cut_.endGop.append(node);
        cut_.videoState = 7;
        return;
    case 7:
        if (type == kFrameB) { // shown before the end frame, inside the cut
            FreeNode(&node);
            return;
        }
        cut_.videoState = 8;
        [[fallthrough]];
    case 8:
        cut_.endGop.append(node);
        if (type == kFrameI) {
            cut_.nextIFramePts = node->pts;
            cut_.videoState = 9;
        }
        return;
    case 9:
        if (type == kFrameB) {
            cut_.endGop.append(node);
            return;
        }
        leaveVideoCut(node);
        return;
    default: FreeNode(&node); return;
    }
}

void MUXER::leaveVideoCut(MuxNode* current)
{
    CutEntry& c = engine().cuts.entries[cut_.videoIndex];
    // A cut entered on its first frame (the recording starts inside it)
    // begins where its start says.
    if (c.effectiveStart == kUnset && !cut_.startSide.running())
        c.effectiveStart = c.start;
    if (leaveCutExactly(current))
        return;
    c.effectiveEnd = static_cast<uint32_t>(Rounded(cut_.cutEndPts));
    cutOffset += static_cast<int64_t>(static_cast<uint32_t>(c.effectiveEnd - c.effectiveStart));
    cut_.offsetAfter.push_back(cutOffset);

    MuxNode* rest = cut_.endGop.detachAll();
    MuxNode* first = rest;
    rest = rest->next;
    first->next = nullptr;
    // The end frame takes the start frame's place in the output and marks a
    // chapter; the B-frames carried from the start are shown before it.
    checkChapter(current ? current->pts : first->pts);
    first->pts -= cutOffset;
    first->flag = 1;
    queueVideo(first);
    queueCarriedB();
    // The rest of the end GOP is kept material already seen by the next cut
    // (which may start on the next GOP's I-frame).
    cut_.videoState = 0;
    ++cut_.videoIndex;
    ForEach(rest, [](void* self, MuxNode* n) { static_cast<MUXER*>(self)->cutVideo(n); }, this);
    if (current)
        cutVideo(current);
}

void MUXER::finishStartSide()
{
    if (!cut_.startSide.running())
        return;
    CutEntry& c = engine().cuts.entries[cut_.videoIndex];
    cut_.reencoded = 0;
    if (collectSide(kFaeSideStart) != kFaeDone || cut_.reencoded == 0)
        c.effectiveStart = static_cast<uint32_t>(Rounded(cut_.startGopPts));
}

void MUXER::releaseHeldAudio()
{
    ForEach(cut_.heldAudio.detachAll(), [](void* self, MuxNode* n) { static_cast<MUXER*>(self)->cutAudio(n); }, this);
}

void MUXER::cutAudio(MuxNode* node)
{
    CutTable& cuts = engine().cuts;
    if (cut_.firstAudio) {
        cut_.firstAudio = false;
        if (cuts.entries[0].start == 0)
            cut_.audioState = 3;
    }
    if (cut_.audioIndex >= cuts.count) {
        node->pts -= offsetBeforeCut(cut_.audioIndex);
        queueAudio(node);
        return;
    }
    CutEntry& c = cuts.entries[cut_.audioIndex];
    switch (cut_.audioState) {
    case 0:
        if (Before(Rounded(node->pts), c.start)) {
            node->pts -= offsetBeforeCut(cut_.audioIndex);
            queueAudio(node);
            return;
        }
        cut_.audioState = 1;
        [[fallthrough]];
    case 1:
        if (c.effectiveStart == kUnset) {
            // Past the latest start the re-encoding under way can give, the
            // audio is inside the cut whatever the encoder does.
            if (cut_.startSide.running() && cut_.audioIndex == cut_.videoIndex &&
                !Before(node->pts, static_cast<uint32_t>(cut_.startLimit)) && Before(node->pts, c.end)) {
                FreeNode(&node);
                return;
            }
            cut_.heldAudio.append(node);
            return;
        }
        cut_.audioState = 2;
        releaseHeldAudio();
        cutAudio(node);
        return;
    case 2:
        // Audio up to the frame the video cut at.
        if (Before(node->pts, c.effectiveStart)) {
            node->pts -= offsetBeforeCut(cut_.audioIndex);
            queueAudio(node);
            return;
        }
        cut_.audioState = 3;
        [[fallthrough]];
    case 3:
        if (Before(node->pts, c.end)) {
            FreeNode(&node);
            return;
        }
        if (c.effectiveEnd == kUnset) {
            cut_.heldAudio.append(node);
            return;
        }
        cut_.audioState = 4;
        releaseHeldAudio();
        cutAudio(node);
        return;
    case 4:
        if (Before(node->pts, c.effectiveEnd)) {
            FreeNode(&node);
            return;
        }
        ++cut_.audioIndex;
        cut_.audioState = 0;
        cutAudio(node);
        return;
    default: FreeNode(&node); return;
    }
}

void MUXER::finishCuts()
{
    if (engine().cuts.count == 0)
        return;
    CutTable& cuts = engine().cuts;
    if (cut_.videoIndex < cuts.count) {
        CutEntry& c = cuts.entries[cut_.videoIndex];
        if (cut_.videoState >= 1 && cut_.videoState <= 5) {
            // The input ended in the start GOP: the end frame may be in it.
            if (!startCutExactly())
                c.effectiveStart = static_cast<uint32_t>(Rounded(cut_.startGop.head()->pts));
            cut_.videoState = 6;
            ForEach(cut_.startGop.detachAll(), [](void* self, MuxNode* n) { static_cast<MUXER*>(self)->cutVideo(n); },
                    this);
        }
        if (cut_.videoState >= 7 && cut_.videoIndex < cuts.count)
            leaveVideoCut(nullptr);
        // The input ended inside the cut: what its start side made is kept.
        if (cut_.videoIndex < cuts.count)
            finishStartSide();
    }
    // Audio waiting for a decision the video has now taken.
    releaseHeldAudio();
    // Still inside a cut: the B-frames carried from its start refer to a
    // frame that is left out.
    cut_.carriedB.clear();
    cut_.heldAudio.clear();
    cut_.startGop.clear();
    cut_.endGop.clear();
}

} // namespace vexlin
