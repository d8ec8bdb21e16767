// The elementary stream writer: segments per cut and the A/V sync report.
#include "engine/writers/Splitter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

namespace vexlin {

SPLITTER::SPLITTER() { outputKind = kOutputElementary; }

SPLITTER::~SPLITTER() = default;

int SPLITTER::open(const char* name)
{
    savedName = name;
    finishOutputs(); // the files of an earlier segment, should any be open
    int opened = BaseWriter::open(name);
    startOutput(video_);
    startOutput(audio_);
    return opened;
}

void SPLITTER::startOutput(Output& output)
{
    output.used = 0;
    output.active = output.file.isOpen();
    if (output.active)
        output.writer.start(&output.file, output.blockSize);
}

bool SPLITTER::put(Output& output, const uint8_t* bytes, size_t length)
{
    if (writeFailed || !output.active)
        return false;
    while (length > 0) {
        size_t take = std::min(length, output.blockSize - output.used);
        std::memcpy(output.writer.block() + output.used, bytes, take);
        output.used += take;
        bytes += take;
        length -= take;
        if (output.used == output.blockSize) {
            output.used = 0;
            if (output.writer.submit(output.blockSize) != 0) {
                noteWriteFailure();
                return false;
            }
        }
    }
    return true;
}

void SPLITTER::finishOutput(Output& output)
{
    if (!output.active)
        return;
    size_t last = writeFailed ? 0 : output.used;
    output.used = 0;
    output.active = false;
    // The other file's failure ended the run: the one message said so.
    if (writeFailed)
        output.writer.keepQuiet();
    if (output.writer.finish(last) != 0)
        noteWriteFailure();
}

void SPLITTER::finishOutputs()
{
    finishOutput(video_);
    finishOutput(audio_);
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
        finishOutputs();
        closeFiles();
        if (open(savedName.c_str()) != 0)
            ++outputErrors;
    }
    videoFramesWritten += writeQueue(video_, videoSegmentList);
    writeQueue(audio_, audioSegmentList);
    videoNewSegment = 0;
    audioNewSegment = 0;
    ++segmentNumber;
}

uint64_t SPLITTER::writeQueue(Output& output, NodeQueue& queue)
{
    uint64_t nodes = 0;
    bool written = true;
    for (MuxNode* node = queue.head(); node && written; node = node->next, ++nodes)
        written = put(output, node->data, node->size);
    if (written) noteWritten(queue.head());
    queue.clear();
    return written ? nodes : 0;
}

void SPLITTER::finish(int)
{
    videoFramesWritten += writeQueue(video_, videoQueue);
    writeQueue(audio_, audioQueue);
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
    finishOutputs();
    closeFiles();
    Msg("%s\n", reportText.c_str());
}

} // namespace vexlin
