// BaseSplitter construction, chunk validation, the hand-over to the writer
// and the audio routines shared by the analysis and the parse.
#include "engine/splitter/BaseSplitter.h"

#include <cstdlib>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/splitter/SplitterMessages.h"
#include "engine/splitter/SplitterSearch.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

namespace {

// The lent buffer when the set holds one, else a new one.
void TakeOrMake(std::unique_ptr<uint8_t[]>& buffer, std::unique_ptr<uint8_t[]>& lent, size_t size)
{
    // Moving from the set leaves its entry null, so the set holds no buffer while this splitter
    // lives and the destructor can put one back. A newly made buffer is left uninitialised.
    buffer = lent ? std::move(lent) : std::make_unique_for_overwrite<uint8_t[]>(size);
}

} // namespace

BaseSplitter::BaseSplitter()
    : frameBuf(std::make_unique_for_overwrite<uint8_t[]>(kFrameBufSize)),
      audBuf(std::make_unique_for_overwrite<uint8_t[]>(kAudBufSize)),
      workBuf(std::make_unique_for_overwrite<uint8_t[]>(kChunkSize)),
      firstPtsCapture(std::make_unique_for_overwrite<uint8_t[]>(kFirstPtsCaptureSize))
{
    badChunks.reserve(100);
    prevTable.resize(kChunkSize);
}

BaseSplitter::BaseSplitter(SplitterBuffers& buffers) : lentBuffers(&buffers)
{
    TakeOrMake(frameBuf, buffers.frame, kFrameBufSize);
    TakeOrMake(audBuf, buffers.audio, kAudBufSize);
    TakeOrMake(workBuf, buffers.work, kChunkSize);
    TakeOrMake(firstPtsCapture, buffers.firstPtsCapture, kFirstPtsCaptureSize);
    // The swapped-in table may still hold bytes of an earlier run, since resize only clears
    // elements it adds. prevTableLen, which starts at 0, says how much of it belongs to this run.
    prevTable.swap(buffers.previousTable);
    badChunks.reserve(100);
    prevTable.resize(kChunkSize);
}

BaseSplitter::~BaseSplitter()
{
    // The block comes from std::malloc, so it must go back through std::free and not delete.
    std::free(frameBlock_);
    FreeNode(&lastAud);
    FreeNode(&pendingAud);
    // Buffers made here because the set lacked them are handed over too, so the next splitter on
    // this set finds all five.
    if (lentBuffers) {
        lentBuffers->frame = std::move(frameBuf);
        lentBuffers->audio = std::move(audBuf);
        lentBuffers->work = std::move(workBuf);
        lentBuffers->firstPtsCapture = std::move(firstPtsCapture);
        lentBuffers->previousTable.swap(prevTable);
    }
}

// The qualified name reaches the free function; without it the member would call itself for ever.
int BaseSplitter::checkNumRecs(const uint8_t* chunk) { return vexlin::checkNumRecs(chunk); }

// Ownership of the node ends here on both paths, so a caller must read what it needs from the node
// beforehand.
void BaseSplitter::emit(MuxNode* node)
{
    BaseWriter* writer = engine().currentWriter;
    if (writer)
        writer->accept(node);
    else
        FreeNode(&node);
}

// The node given is not necessarily the one emitted: take may hold it back and put earlier nodes
// into settled_, which EmitSettled then sends on in list order.
void BaseSplitter::HandOn(MuxNode* node)
{
    if (node->kind == kNodeVideo) {
        videoLine.take(node, engine().frameDuration, settled_);
    } else {
        // The frame's own duration, from its header.
        int bitRate = 0, sampleRate = 0;
        if (audioType == kAc3)
            Ac3FrameLength(node->data, node->size, &bitRate, &sampleRate, false);
        else
            LayerIIFrameLength(node->data, node->size, &bitRate, &sampleRate);
        int64_t span = AudioFrameDuration(audioType, sampleRate);
        // A header that yields no duration would give the line a step of 0, so the recording's
        // standard step stands in, 6480 ticks unless it was changed.
        audioLine.take(node, span != 0 ? span : standardAudioDiff, settled_);
    }
    EmitSettled();
}

void BaseSplitter::HandOnHeldFrames()
{
    videoLine.finish(settled_);
    audioLine.finish(settled_);
    EmitSettled();
}

void BaseSplitter::EmitSettled()
{
    for (const StampLine::Settled& settled : settled_) {
        MuxNode* node = settled.node;
        bool video = node->kind == kNodeVideo;
        if (settled.retimed) {
            Msg("\nWARNING: A damaged %s time stamp: the stamps after it do not follow it. Re-timed to ",
                video ? "video" : "audio");
            splitter::PrintTimeLine(static_cast<uint32_t>(node->pts));
        }
        // Audio before the first frame was measured against its stamp.
        if (video && !videoHandedOn_ && settled.retimed)
            firstVidPTS = static_cast<uint32_t>(node->pts);
        // Set only after the test above, so that a re-timed stamp can move firstVidPTS for the
        // first video frame alone.
        videoHandedOn_ = videoHandedOn_ || video;
        emit(node);
    }
    // The nodes now belong to others; entries left here would be emitted a second time by the next
    // call.
    settled_.clear();
}

StreamFacts BaseSplitter::streamFacts() const
{
    StreamFacts facts;
    facts.recorder = tivoType;
    facts.input = InputKind::TyStream;
    facts.audioCoding = audioType;
    facts.audioFrameDuration = standardAudioDiff;
    facts.audioFrameSize = standardFrameLength;
    return facts;
}

void BaseSplitter::finishChunk()
{
    if (BaseWriter* writer = engine().currentWriter)
        writer->finish(0);
}

bool BaseSplitter::dtivoAudio() const
{
    // A recording whose type stayed undecided reads its MPEG audio headers in
    // the form the analysis found in its audio records.
    return tivoType == kTivoDTivo || (tivoType == kTivoUndecided && audioHeaderSize == kAudioHeaderDTivo);
}

// Both offsets are written only when 2 is returned; on 0 they keep whatever the caller had in
// them.
int BaseSplitter::FindAudioFrame(const uint8_t* buffer, uint32_t length, uint32_t& pesOffset,
                                 uint32_t& syncOffset) const
{
    if (audioType == kAc3) {
        // 00 00 01 BD with the AC-3 sync word 14 bytes on.
        int64_t at = 0;
        while ((at = FindStartCode(buffer, length, static_cast<size_t>(at), 0xBD)) >= 0) {
            // Giving up is right here, as a later start code would have even less room behind it.
            if (at + 16 >= length)
                return 0;
            if (IsAc3Sync(buffer + at + kAudioHeaderAc3, length - at - kAudioHeaderAc3)) {
                pesOffset = static_cast<uint32_t>(at);
                syncOffset = static_cast<uint32_t>(at) + kAudioHeaderAc3;
                return 2;
            }
            // Steps past the rejected start code; searching from the same offset would find it
            // again without end.
            ++at;
        }
        return 0;
    }
    uint32_t header = static_cast<uint32_t>(audioHeaderSize);
    int64_t at = 0;
    while ((at = FindStartCode(buffer, length, static_cast<size_t>(at), 0xC0)) >= 0) {
        // The two sync bytes must lie inside the buffer. With an 11-byte header at offset 0, a
        // length of 12 ends the search and 13 lets the sync be tested.
        if (at + header + 2 > length)
            return 0;
        if (IsLayerIISync(buffer + at + header, length - at - header)) {
            pesOffset = static_cast<uint32_t>(at);
            syncOffset = static_cast<uint32_t>(at) + header;
            return 2;
        }
        ++at;
    }
    return 0;
}

// The form follows the recording's audioType, unlike FinishAudioFrame, which goes by the kind of
// each packet. AC-3 is tested first because the DTivo form concerns MPEG audio only.
uint32_t BaseSplitter::AudioPesPts(const uint8_t* header, uint32_t length) const
{
    if (audioType == kAc3)
        return PesPts(header, length);
    if (dtivoAudio())
        return DTivoAudioPts(header, length);
    return PesPts(header, length);
}

} // namespace vexlin
