// Audio packet assembly: audio records gathered into PES packets, and the
// packets turned into clean audio frames (tail carry-over, size repair, the
// "too early" rule and the AC-3 stray time stamp repair); at the end of the
// input, the frames still held back go out too.
#include <algorithm>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/SplitterSearch.h"

namespace vexlin {

namespace {

constexpr uint32_t kLargestFrame = 2000; // a packet holding more is no single frame
constexpr uint32_t kStrayDistance = 28800;
constexpr uint32_t kAc3FrameTicks = 2880;

void PrintStamp(const char* format, uint32_t pts)
{
    Msg(format, static_cast<int>(pts));
    PrintTime(pts);
    Msg("\n");
}

} // namespace

void BaseSplitter::AudioRecord(const TyRecord& record, const uint8_t* payload)
{
    uint32_t size = record.size;
    if (record.subtype == kAudioContinue || record.subtype == kAudioContinueB) {
        // A continuation without a packet start before it has nothing to
        // continue. One that would overflow the packet buffer is dropped: such
        // a packet is far too large to be a frame and is discarded later.
        if (!audHasData || size > kAudBufSize - audLen)
            return;
        std::memcpy(audBuf.get() + audLen, payload, size);
        audLen += size;
        return;
    }
    if (audHasData)
        ProcessAudioPacket(audBuf.get(), audLen);
    audLen = std::min(size, kAudBufSize);
    std::memcpy(audBuf.get(), payload, audLen);
    audHasData = 1;
}

int BaseSplitter::ProcessAudioPacket(const uint8_t* packet, uint32_t length)
{
    // The packet's PES header: where it starts and which audio it opens.
    uint32_t start = 0;
    AudioCoding kind = kAudioUnknown;
    int64_t found =
        FindStartCodeIf(packet, length, 0, [](uint8_t code) { return code == 0xBD || code == 0xC0; });
    if (found >= 0) {
        start = static_cast<uint32_t>(found);
        kind = packet[found + 3] == 0xBD ? kAc3 : kLayerII;
    }
    uint32_t packetBytes = std::min(length - start, kAudBufSize);

    // Chain start: the first usable packet starts the chain.
    if (!lastAud) {
        if (start > 5 || length > kLargestFrame)
            return 0;
        lastAud = NewAudioNode(kAudBufSize, 0xFFFFFFFFu);
        if (!lastAud)
            return 0;
        std::memcpy(lastAud->data, packet + start, packetBytes);
        lastAud->size = packetBytes;
        lastAudKind = kind;
        return 0;
    }

    // Kind change: the bytes ahead of the new header are not the old
    // frame's tail.
    bool kindChange = kind != kAudioUnknown && kind != lastAudKind;
    if (kindChange)
        Msg("\n\n***** Detected an AUDIO type change! From %s to %s *****\n", AudioCodingShortName(lastAudKind),
            AudioCodingShortName(kind));
    FinishAudioFrame(kindChange ? nullptr : packet, kindChange ? 0 : start, kind, false);

    // This packet waits for its tail.
    std::memcpy(lastAud->data, packet + start, packetBytes);
    lastAud->size = packetBytes;
    lastAudKind = kind;
    return 0;
}

void BaseSplitter::FinishAudioFrame(const uint8_t* tail, uint32_t tailSize, AudioCoding nextKind, bool inputEnded)
{
    // Oversized packet: one holding more than any frame is discarded.
    if (lastAud->size > kLargestFrame) {
        MsgFrom(1, "BIG block detected: ==> %d\n", static_cast<int>(lastAud->size));
        return;
    }

    // A packet that opened without a PES header has neither time stamp nor
    // frame header where they are read: what it holds is no frame.
    if (lastAudKind == kAudioUnknown) {
        Msg("Dropping an audio packet without a PES header (%d bytes).\n", static_cast<int>(lastAud->size));
        return;
    }

    // Tail carry-over: the bytes ahead of the next packet's header are this frame's tail.
    if (tailSize > 0) {
        uint32_t take = std::min(tailSize, kAudBufSize - lastAud->size);
        std::memcpy(lastAud->data + lastAud->size, tail, take);
        lastAud->size += take;
    }

    // Header size and time stamp of the frame.
    uint32_t header;
    uint32_t pts;
    if (lastAudKind == kAc3) {
        header = kAudioHeaderAc3;
        pts = PesPts(lastAud->data, lastAud->size);
    } else if (dtivoAudio()) {
        header = kAudioHeaderDTivo;
        pts = DTivoAudioPts(lastAud->data, lastAud->size);
    } else {
        header = kAudioHeaderStandard;
        pts = PesPts(lastAud->data, lastAud->size);
    }

    // Size check: the frame header, not the packet, says how long the frame is.
    int bitRate = 0, sampleRate = 0;
    const uint8_t* frame = lastAud->data + header;
    size_t present = lastAud->size > header ? lastAud->size - header : 0;
    int real = static_cast<int>(lastAudKind == kAc3
                                    ? Ac3FrameLength(frame, present, &bitRate, &sampleRate)
                                    : LayerIIFrameLength(frame, present, &bitRate, &sampleRate, true));
    int have = static_cast<int>(lastAud->size) - static_cast<int>(header);
    if (inputEnded && (real == 0 || have < real)) {
        // Padding mends a frame whose next packet came early. The last frame
        // has no next packet: a short one was cut off by the end of the
        // recording and would only go out as a broken frame.
        MsgFrom(1, "Dropping the last audio frame: the recording ends after %d of its bytes.\n", std::max(have, 0));
        return;
    }
    if (have < real) {
        MsgFrom(1, "lastAud->Size == %d ==> size == %d && realSize == %d  ==> ", static_cast<int>(lastAud->size), have,
                real);
        MsgFrom(1, "We must pad the output by %d bytes...\n", real - have);
        // The node is reused from packet to packet: clear what lies beyond.
        std::memset(lastAud->data + lastAud->size, 0, static_cast<size_t>(real - have));
    }
    lastAud->size = header + static_cast<uint32_t>(real);
    HandOnAudioFrame(frame, static_cast<uint32_t>(real), pts, nextKind);
}

void BaseSplitter::HandOnAudioFrame(const uint8_t* frame, uint32_t frameSize, uint32_t pts, AudioCoding nextKind)
{
    if (!firstAudioAccepted) {
        AudioCoding type = frameSize >= 1 && frame[0] == 0xFF ? kLayerII : kAc3;
        int rate = 0, kbits = 0;
        if (type == kLayerII)
            LayerIIFrameLength(frame, frameSize, &kbits, &rate);
        else
            Ac3FrameLength(frame, frameSize, &kbits, &rate);
        uint32_t duration = AudioFrameDuration(type, rate);
        if (engine().verbosity == 2) {
            PrintStamp("Checking Skip on PTS: (%d) ", pts);
            PrintStamp("firstVidPTS:          (%d) ", firstVidPTS);
        }
        // Measured on the 32-bit clock, so that audio just past 2^32 does not
        // count as far before a first video frame just short of it. Without
        // a first video time stamp every frame is early.
        bool early = firstVidPTS == 0xFFFFFFFFu
                         || static_cast<int32_t>(firstVidPTS - pts) > static_cast<int32_t>(duration / 2);
        if (early) {
            MsgFrom(1, "Dumping a 'too early' audio packet.\n");
        } else {
            firstAudPTS = pts;
            if (!noOutput) {
                pendingAud = NewAudioNodeToFill(frameSize, pts);
                if (pendingAud)
                    std::memcpy(pendingAud->data, frame, frameSize);
            }
            hasPending = true;
            pendingPts = pts;
            firstAudioAccepted = 1;
        }
        return;
    }
    MuxNode* next = nullptr;
    if (!noOutput) {
        next = NewAudioNodeToFill(frameSize, pts);
        if (next)
            std::memcpy(next->data, frame, frameSize);
    }
    // An AC-3 frame far behind its successor is a stray: it goes just
    // before that successor.
    if (nextKind == kAc3 && hasPending && pts > kStrayDistance && pendingPts < pts - kStrayDistance) {
        MsgAt(2, "##### ACK! WE got a dolby packet way way out of place!\n");
        pendingPts = pts - kAc3FrameTicks;
        if (pendingAud)
            pendingAud->pts = pendingPts;
    }
    if (pendingAud)
        HandOn(pendingAud);
    pendingAud = next;
    hasPending = true;
    pendingPts = pts;
}

void BaseSplitter::EndOfInput()
{
    // A chunk held back for its successor has none: nothing speaks against it.
    ParseHeldChunk();

    // The packet still gathering continuation records is as complete as it
    // will get: it finishes the frame before it like any other packet.
    if (audHasData)
        ProcessAudioPacket(audBuf.get(), audLen);
    audHasData = 0;
    audLen = 0;

    // The frames in hand have no successor left to wait for. The last one's
    // stray test is made as if more of its kind followed.
    if (lastAud)
        FinishAudioFrame(nullptr, 0, lastAudKind, true);
    FreeNode(&lastAud);
    lastAudKind = kAudioUnknown;
    if (pendingAud)
        HandOn(pendingAud);
    pendingAud = nullptr;
    hasPending = false;
    HandOnHeldFrames();
}

} // namespace vexlin
