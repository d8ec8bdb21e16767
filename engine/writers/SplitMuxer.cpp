// One program stream per kept segment: which frames each file keeps, and the
// change of file at the start of every segment after the first.
#include "engine/writers/SplitMuxer.h"

#include <string>

#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

namespace vexlin {

namespace {

// The cuts that have ended by the stamp: the same for every frame of one
// kept segment, and higher in every later one. Measured as a distance on
// the 32-bit clock, so that the count keeps rising when the recording's
// clock passes 2^32 (a recording is far shorter than the clock's half turn,
// 6.6 hours). A cut to the end of the recording never ends.
int SegmentOf(uint32_t rounded)
{
    const CutTable& cuts = engine().cuts;
    int ended = 0;
    for (int i = 0; i < cuts.count; ++i) {
        uint32_t end = cuts.entries[i].end;
        if (end != kCutToEnd && static_cast<int32_t>(rounded - end) >= 0)
            ++ended;
    }
    return ended;
}

} // namespace

SPLITMUXER::SPLITMUXER() { outputKind = kOutputProgram; }

SPLITMUXER::~SPLITMUXER() = default;

int SPLITMUXER::open(const char* name)
{
    savedName = name;
    int result = MUXER::open(name);
    if (result == 0)
        ++filesOpened;
    return result;
}

void SPLITMUXER::process(MuxNode* node)
{
    if (!node)
        return;
    if (node->kind != kNodeVideo && node->kind != kNodeAudio) {
        Msg("CUITTING ERROR: We lost a packet somehow?\n");
        FreeNode(&node);
        return;
    }
    if (fileLost_) {
        FreeNode(&node);
        return;
    }
    if (!started) {
        // A change of file needs the file started.
        beforeStart_.append(node);
        return;
    }
    const bool inside = InsideCutFromStart(static_cast<uint32_t>(node->pts));

    if (node->kind == kNodeAudio) {
        if (!inside)
            audioSegmentState = 1;
        else if (audioSegmentState == 1)
            audioSegmentState = 2;
        if (inside)
            FreeNode(&node);
        else
            keepAudio(node);
        return;
    }

    // Video comes in decoding order: the B-frames right after a segment's
    // first frame display before it, and those right after the next cut's
    // first frame display before that cut.
    bool keep = false;
    switch (videoSegmentState) {
    case 0:
        if (!inside) {
            videoSegmentState = 1;
            keep = true;
        }
        break;
    case 1:
        if (inside) {
            keep = uleadFix != 0;
        } else {
            videoSegmentState = 2;
            keep = true;
        }
        break;
    case 2:
        // The cut's first frame stays: the B-frames after it refer to it.
        if (inside)
            videoSegmentState = 3;
        keep = true;
        break;
    case 3:
        if (inside)
            videoSegmentState = 4;
        else
            keep = true;
        break;
    default:
        if (!inside) {
            beginNextSegment(node);
            return;
        }
        break;
    }
    if (keep)
        keepVideo(node, inside);
    else
        FreeNode(&node);
}

void SPLITMUXER::keepVideo(MuxNode* node, bool insideCut)
{
    if (!insideCut) {
        int segment = SegmentOf(CutTimeOf(node->pts));
        if (fileFirstSegment_ < 0)
            fileFirstSegment_ = segment;
        if (segment > fileLastSegment_) {
            fileLastSegment_ = segment;
            releaseLaterAudio();
        }
    }
    // These files carry no chapter marks; the queued stamp still ends the
    // chapter file with its "STOP: " line.
    node->flag = 0;
    videoQueue.append(node);
    lastVideoPtsQueued = node->pts;
    notePts(node->pts);
}

void SPLITMUXER::keepAudio(MuxNode* node)
{
    // Each file takes the audio of its own segments: audio that arrives
    // ahead of the video's change of file waits for it, and audio that comes
    // after the file it belongs to has ended has no place to go.
    int segment = SegmentOf(CutTimeOf(node->pts));
    if (fileLastSegment_ < 0 || segment > fileLastSegment_) {
        laterAudio_.append(node);
        return;
    }
    if (segment < fileFirstSegment_) {
        FreeNode(&node);
        return;
    }
    queueAudio(node);
}

void SPLITMUXER::releaseLaterAudio()
{
    while (MuxNode* node = laterAudio_.head()) {
        int segment = SegmentOf(CutTimeOf(node->pts));
        if (segment > fileLastSegment_)
            break;
        laterAudio_.detachThrough(node);
        if (segment < fileFirstSegment_)
            FreeNode(&node);
        else
            queueAudio(node);
    }
}

void SPLITMUXER::beginNextSegment(MuxNode* first)
{
    // The frame the intake is still completing (the held frame) belongs to
    // the new segment: ending the file leaves it where it is.
    endFile();
    resetFileState();
    videoSegmentState = 1;
    audioSegmentState = 0;
    fileFirstSegment_ = fileLastSegment_ = -1;

    const std::string name = savedName;
    if (open(name.c_str()) != 0) {
        // Fatal for the run, which ends through the normal close.
        Msg("Cannout open the MUX output file: %s\n", name.c_str());
        ++outputErrors;
        engine().runFlag = 0;
        fileLost_ = true;
        laterAudio_.clear();
        FreeNode(&first);
        return;
    }
    start();
    keepVideo(first, false);
}

int SPLITMUXER::start()
{
    int result = MUXER::start();
    MuxNode* node = beforeStart_.detachAll();
    while (node) {
        MuxNode* next = node->next;
        node->next = nullptr;
        process(node);
        node = next;
    }
    return result;
}

void SPLITMUXER::close()
{
    // Never started (the analysis failed): nothing to write.
    beforeStart_.clear();
    MUXER::close();
    // Audio of a segment whose video never came.
    laterAudio_.clear();
}

} // namespace vexlin
