// The elementary stream writer: segments per cut and the A/V sync report.
#include "engine/writers/Splitter.h"

#include <cstdio>

#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

namespace vexlin {

SPLITTER::SPLITTER() { outputKind = kOutputElementary; }

SPLITTER::~SPLITTER() = default;

int SPLITTER::open(const char* name)
{
    savedName = name;
    return BaseWriter::open(name);
}

SPLITTER::Stream SPLITTER::stream(int kind)
{
    if (kind == kNodeVideo)
        return {videoSegmentState, videoLastCut_, videoNewSegment, videoSegmentList, videoQueue};
    return {audioSegmentState, audioLastCut_, audioNewSegment, audioSegmentList, audioQueue};
}

void SPLITTER::process(MuxNode* node)
{
    if (!node)
        return;
    if (node->kind != kNodeVideo && node->kind != kNodeAudio) {
        FreeNode(&node);
        return;
    }
    Stream s = stream(node->kind);
    // Cut files hold the recording's stamps modulo 2^32, as the key file
    // gives them.
    int cut = CutIndexStrictlyInside(static_cast<uint32_t>(node->pts));
    if (s.segmentState != 1) {
        if (cut >= 0) {
            s.lastCut = cut;
            FreeNode(&node);
            return;
        }
        s.segmentState = 1;
    } else if (cut >= 0) {
        // Video comes in decoding order: the B-frames that follow the
        // I-frame ending a cut are shown before it, inside the cut just
        // left. They are dropped without starting another segment.
        bool sameCut = cut == s.lastCut;
        s.lastCut = cut;
        FreeNode(&node);
        if (!sameCut) {
            s.segmentState = 2;
            s.newSegment = 1;
        }
        return;
    }

    if (s.newSegment)
        s.segmentList.append(node);
    else
        s.queue.append(node);

    if (!videoSegmentList.empty() && !audioSegmentList.empty())
        beginSegment();
    else if (videoSegmentFrames(kVideoWithoutAudio) && audioSegmentList.empty())
        beginSegment(); // the elementary stream needs no audio to go with it
}

bool SPLITTER::videoSegmentFrames(int count) const
{
    const MuxNode* node = videoSegmentList.head();
    for (int i = 0; node && i < count; ++i)
        node = node->next;
    return node != nullptr;
}

void SPLITTER::beginSegment()
{
    int64_t video = videoSegmentList.head()->pts;
    char line[160];
    if (audioSegmentList.empty()) {
        std::snprintf(line, sizeof line, "\nA/V Sync Offset segment %d: no audio came with its video\n",
                      segmentNumber);
    } else if (int64_t audio = audioSegmentList.head()->pts; audio < video) {
        int early = static_cast<int>((video - audio) / 90);
        std::snprintf(line, sizeof line, "\nA/V Sync Offset segment %d: %dms (i.e. plays %dms early!)\n", segmentNumber,
                      early, early);
    } else {
        int late = static_cast<int>((audio - video) / 90);
        std::snprintf(line, sizeof line, "\nA/V Sync Offset segment %d: -%dms (i.e. plays %dms late!)\n", segmentNumber,
                      late, late);
    }
    reportText += line;

    if (segmentNumber > 1) {
        // Whatever the queues still hold belongs to the segment that ended:
        // it goes into that segment's files before they are closed.
        finish(0);
        closeFiles();
        if (open(savedName.c_str()) != 0)
            ++outputErrors;
    }
    videoFramesWritten += writeQueue(mainFile, videoSegmentList);
    writeQueue(secondFile, audioSegmentList);
    videoNewSegment = 0;
    audioNewSegment = 0;
    ++segmentNumber;
}

uint64_t SPLITTER::writeQueue(FileReader& file, NodeQueue& queue)
{
    // The nodes of one call (about one chunk's worth) go out in one write
    // rather than one write each.
    staging_.clear();
    uint64_t nodes = 0;
    for (MuxNode* node = queue.head(); node; node = node->next, ++nodes)
        staging_.insert(staging_.end(), node->data, node->data + node->size);
    if (!staging_.empty() && !writeOutput(file, staging_.data(), staging_.size()))
        nodes = 0;
    else
        noteWritten(queue.head());
    queue.clear();
    return nodes;
}

void SPLITTER::finish(int)
{
    videoFramesWritten += writeQueue(mainFile, videoQueue);
    writeQueue(secondFile, audioQueue);
}

void SPLITTER::close()
{
    BaseWriter::close();
    finish(0);
    // Video that no audio came with is still the recording's video; audio
    // alone after the last video is not written.
    if (!videoSegmentList.empty() && audioSegmentList.empty())
        beginSegment();
    videoSegmentList.clear();
    audioSegmentList.clear();
    closeFiles();
    Msg("%s\n", reportText.c_str());
}

} // namespace vexlin
