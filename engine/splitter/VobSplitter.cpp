// VobSplitter: the analysis, the pack cutting and the PES walk, video and
// audio framing.
#include "engine/splitter/VobSplitter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/splitter/SplitterMessages.h"
#include "engine/ty/TyFormat.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

using splitter::PrintTimeLine;

namespace {

constexpr size_t kPackHeader = 14;
// A pack header with the most stuffing and the start code after it.
constexpr size_t kPackProbe = kPackHeader + 7 + 4;
constexpr uint32_t kCutShort = 20000; // frame length taken when its header is not all in
// The room a frame is collected in at first (it grows as needed), and the
// spare bytes behind a node's payload.
constexpr uint32_t kFrameCapacity = 64 * 1024;
constexpr uint32_t kSpare = 10;
// A pack the last block ended in is completed from this much of the next.
constexpr uint32_t kJoinBytes = 16384;

uint32_t BigEndian16(const uint8_t* bytes) { return (uint32_t{bytes[0]} << 8) | bytes[1]; }

std::unique_ptr<uint8_t[]> Buffer(size_t size) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]); }

} // namespace

// Twenty words spread over the block decide cheaply; only when they are all
// zero is the whole block looked at.
bool IsZeroBlock(const uint8_t* block, int length)
{
    constexpr int kStep = 6400;
    for (int at = 0; at < 20 * kStep && at + 4 <= length; at += kStep)
        if (block[at] | block[at + 1] | block[at + 2] | block[at + 3])
            return false;
    for (int i = 0; i < length; ++i)
        if (block[i])
            return false;
    return true;
}

VobSplitter::VobSplitter() { allocated = Allocate(); }


VobSplitter::~VobSplitter()
{
    FreeNodeList(&audioHold);
    std::free(vidBuf);
}

bool VobSplitter::Allocate()
{
    inputBuf = Buffer(kBufferSize);
    vidCap = kFrameCapacity;
    vidBuf = static_cast<uint8_t*>(std::malloc(vidCap));
    esAudBuf = Buffer(kAudioBufferSize);
    marks.reserve(256);
    return inputBuf && vidBuf && esAudBuf;
}

int VobSplitter::checkNumRecs(const uint8_t* /*block*/) { return 100; }

// ---------------------------------------------------------------------------
// Analysis.

void VobSplitter::NoteFrameRate(const uint8_t* block, int length)
{
    // The frame period the holding queue counts with comes from the video
    // itself: a 25 Hz program stream needs 3600 ticks per frame.
    int code = FrameRateCode(block, length);
    if (code == 3) {
        engine().frameDuration = 3600;
        engine().palFlag = 1;
    } else if (code == 4) {
        engine().frameDuration = 3003;
        engine().palFlag = 0;
    }
    if (code >= 0)
        MsgFrom(1, "Video frame rate code: %d (%u ticks per frame)\n", code, engine().frameDuration);
}

StreamFacts VobSplitter::streamFacts() const
{
    StreamFacts facts = BaseSplitter::streamFacts();
    facts.input = InputKind::ProgramStream;
    return facts;
}

int VobSplitter::Analyze(BaseReader* reader)
{
    if (!allocated) {
        Msg("ERROR: Buffer allocation failed!\n");
        return -1;
    }
    int64_t start = reader->streamPosition();
    std::vector<uint8_t> block(kChunkSize);
    int length = 0;
    while (length < kChunkSize) {
        int got = reader->read(block.data() + length, kChunkSize - length);
        if (got <= 0)
            break;
        length += got;
    }
    const uint8_t* bytes = block.data();
    size_t size = static_cast<size_t>(length);

    int64_t first = FindStartCode(bytes, size, 0, 0xBA);
    int64_t second = first >= 0 ? FindStartCode(bytes, size, static_cast<size_t>(first) + 4, 0xBA) : -1;
    if (first >= 0)
        MsgAt(3, "Found a header at: %d\n", static_cast<int>(first));
    if (second >= 0)
        MsgAt(3, "Found a header at: %d\n", static_cast<int>(second));
    if (second < 0) {
        Msg("ERROR: Could not located a PACK Size within the VOB file!\n");
        return -1;
    }
    // An MPEG-1 pack header has '0010' where an MPEG-2 one has '01': a block
    // with MPEG-1 packs and no MPEG-2 pack is a system stream.
    bool mpeg2 = false, mpeg1 = false;
    for (int64_t at = first; at >= 0 && !mpeg2; at = FindStartCode(bytes, size, static_cast<size_t>(at) + 4, 0xBA)) {
        mpeg2 = IsRealPack(bytes, static_cast<size_t>(at), size);
        mpeg1 = mpeg1 || (static_cast<size_t>(at) + 4 < size && (bytes[at + 4] & 0xF0) == 0x20);
    }
    if (!mpeg2 && mpeg1) {
        Msg("ERROR: This is an MPEG-1 system stream, not an MPEG-2 program stream: it cannot be read.\n");
        return -1;
    }
    packSize = static_cast<int>(second - first);
    MsgAt(3, "Diff in header Length = %d\n", packSize);

    bool rewound = reader->seek(start) == start;
    tivoType = kTivoUndecided; // no recorder: a program stream
    Msg("Detected Tivo Type: VOB/MPEG File\n");
    NoteFrameRate(bytes, length);

    // Audio type: the last audio header of the block decides; the payloads
    // are the sample the measurements are taken from.
    std::vector<uint8_t> sample;
    int packs = length / packSize;
    for (int p = 0; p < packs; ++p) {
        size_t base = static_cast<size_t>(p) * static_cast<size_t>(packSize);
        size_t end = base + static_cast<size_t>(packSize);
        auto isAudio = [](uint8_t code) { return code == 0xC0 || code == 0xBD; };
        for (int64_t at = FindStartCodeIf(bytes, end, base + kPackHeader, isAudio); at >= 0;
             at = FindStartCodeIf(bytes, end, static_cast<size_t>(at) + 1, isAudio)) {
            size_t header = static_cast<size_t>(at);
            bool layerII = bytes[header + 3] == 0xC0;
            audioType = layerII ? kLayerII : kAc3;
            if (header + 9 > end)
                continue;
            uint32_t packetLength = BigEndian16(bytes + header + 4);
            if (layerII)
                MsgAt(3, "Found a Layer II audio header in pack %d at %d (PES packet length %u)\n", p,
                      static_cast<int>(header - base), packetLength);
            else
                MsgAt(3, "Found a Dolby Digital audio header in pack %d at %d\n", p,
                      static_cast<int>(header - base));
            uint32_t dataLength = bytes[header + 8];
            if (packetLength < dataLength + 3)
                continue;
            size_t from = header + 9 + dataLength;
            size_t to = std::min(end, from + (packetLength - dataLength - 3));
            if (from < to)
                sample.insert(sample.end(), bytes + from, bytes + to);
        }
    }
    Msg("Detected Audio Stream Type: %s\n", AudioCodingName(audioType));

    for (size_t at = 0; at + 1 < sample.size(); ++at) {
        const uint8_t* header = sample.data() + at;
        size_t rest = sample.size() - at;
        bool sync = audioType == kAc3 ? IsAc3Sync(header, rest) : IsLayerIISync(header, rest);
        if (!sync)
            continue;
        int rate = 0, kbits = 0;
        unsigned frame = audioType == kAc3 ? Ac3FrameLength(header, rest, &kbits, &rate)
                                           : LayerIIFrameLength(header, rest, &kbits, &rate, true);
        if (frame == 0 || rate == 0)
            continue;
        standardFrameLength = frame;
        standardAudioSize = frame;
        standardAudioDiff = AudioFrameDuration(audioType, rate);
        break;
    }
    Msg("Final standardAudioSize = %d\n", static_cast<int>(standardAudioSize));
    Msg("Final standardFrameLength = %d\n", static_cast<int>(standardFrameLength));
    Msg("Final standardAudioDiff = %d or ", static_cast<int>(standardAudioDiff));
    PrintTimeLine(standardAudioDiff);

    if (factsReceiver)
        factsReceiver->takeStreamFacts(streamFacts());

    // An input that cannot go back (a pipe) has its first block parsed here,
    // like the analysis chunks of a TyStream.
    if (!rewound) {
        curChunkOffset = start;
        if (ParseChunk(bytes, length) < 0)
            badChunks.push_back(start);
    }
    Msg(".");
    analysisDone = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Packs.

int VobSplitter::ParseChunk(const uint8_t* block, int length)
{
    if (length <= 0)
        return -1;
    if (IsZeroBlock(block, length)) {
        Msg("Skipping a block of zero bytes at offset %lld.\n", static_cast<long long>(curChunkOffset));
        return -1;
    }
    if (!allocated)
        return 0;
    // The bytes go on from the last block's; a block skipped in between
    // leaves the offsets of the bytes already held a little off.
    if (curChunkOffset >= 0)
        inputBase = curChunkOffset - inputLen;
    else if (inputBase < 0)
        inputBase = 0;
    const int64_t blockOffset = inputBase + inputLen;
    uint32_t size = static_cast<uint32_t>(length);
    uint32_t from = 0;
    if (inputLen > 0) {
        // The pack the last block ended in: completed with the head of this
        // block. Once the packs held start in this block, the rest of it is
        // cut where it lies.
        uint32_t join = std::min(size, kJoinBytes);
        Append(block, join);
        CutPacks(Span{inputBuf.get(), inputLen, inputBase}, false);
        from = join;
        if (join < size) {
            if (packStart >= 0 && inputBase >= blockOffset) {
                from = static_cast<uint32_t>(inputBase - blockOffset);
                inputLen = 0;
            } else {
                Append(block + join, size - join);
                CutPacks(Span{inputBuf.get(), inputLen, inputBase}, false);
                from = size;
            }
        }
    }
    if (from < size) {
        inputBase = blockOffset + from;
        CutPacks(Span{block + from, size - from, blockOffset + from}, false);
    }
    if (!noOutput && analysisDone)
        finishChunk();
    return 0;
}

void VobSplitter::Append(const uint8_t* bytes, uint32_t length)
{
    if (inputLen + length > kBufferSize) {
        // No pack header for two megabytes: what is held goes through the
        // packet walk as one pack.
        if (packStart < 0)
            packStart = 0;
        ProcessPack(inputBuf.get() + packStart, inputLen - static_cast<uint32_t>(packStart), inputBase + packStart);
        inputBase += inputLen;
        inputLen = 0;
        packStart = -1;
    }
    std::memcpy(inputBuf.get() + inputLen, bytes, length);
    inputLen += length;
}

int64_t VobSplitter::FindRealPack(const Span& span, size_t from, bool inputEnded) const
{
    for (int64_t at = FindStartCode(span.bytes, span.length, from, 0xBA); at >= 0;
         at = FindStartCode(span.bytes, span.length, static_cast<size_t>(at) + 1, 0xBA)) {
        if (!inputEnded && static_cast<size_t>(at) + kPackProbe > span.length)
            return -2;
        if (IsRealPack(span.bytes, static_cast<size_t>(at), span.length))
            return at;
    }
    return -1;
}

// Where the packets of the pack at `start` end, when a genuine pack start
// stands there (the usual case: a pack is its header and whole packets); -1
// when the packets do not lead to one, -2 when more input is needed.
int64_t VobSplitter::PackEndByPackets(const Span& span, size_t start, bool inputEnded) const
{
    const uint8_t* bytes = span.bytes;
    const size_t length = span.length;
    size_t at = start + kPackHeader;
    if (at > length)
        return inputEnded ? -1 : -2;
    at += bytes[start + 13] & 7; // pack stuffing
    for (;;) {
        if (at + 6 > length)
            return inputEnded ? -1 : -2;
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1 || bytes[at + 3] < 0xB9)
            return -1;
        if (bytes[at + 3] == 0xBA)
            break;
        // The program end code has no length field.
        at += bytes[at + 3] == 0xB9 ? 4 : 6 + BigEndian16(bytes + at + 4);
    }
    if (!inputEnded && at + kPackProbe > length)
        return -2;
    // The test of IsRealPack: a start code prefix after the header and its
    // stuffing.
    size_t next = at + kPackHeader + (bytes[at + 13] & 7);
    if (at + 18 > length || next + 3 > length)
        return -1;
    bool real = bytes[next] == 0 && bytes[next + 1] == 0 && bytes[next + 2] == 1;
    return real ? static_cast<int64_t>(at) : -1;
}

// Cuts the packs of `span` (the held input, or a block where it lies) and
// keeps what no complete pack holds in the held input. `packStart` is the
// genuine pack start in the span the cutting goes on from (-1: none found
// yet); on return it is that of the held input.
void VobSplitter::CutPacks(const Span& span, bool inputEnded)
{
    const uint8_t* bytes = span.bytes;
    if (packStart < 0) {
        int64_t at = FindRealPack(span, 0, inputEnded);
        if (at == -1) {
            // Junk: only a start code cut by the end of the block is kept.
            uint32_t keep = inputEnded ? 0 : std::min<uint32_t>(span.length, 3);
            Keep(span, span.length - keep);
            return;
        }
        if (at == -2) {
            Keep(span, 0);
            return;
        }
        packStart = at;
    }
    for (;;) {
        int64_t next = PackEndByPackets(span, static_cast<size_t>(packStart), inputEnded);
        if (next == -1)
            next = FindRealPack(span, static_cast<size_t>(packStart) + 4, inputEnded);
        if (next < 0)
            break;
        ProcessPack(bytes + packStart, static_cast<size_t>(next - packStart), span.base + packStart);
        packStart = next;
    }
    if (inputEnded) {
        // The last pack has no pack header after it: it ends with the input.
        ProcessPack(bytes + packStart, span.length - static_cast<size_t>(packStart), span.base + packStart);
        inputBase = span.base + span.length;
        inputLen = 0;
        packStart = -1;
        return;
    }
    uint32_t from = static_cast<uint32_t>(packStart);
    Keep(span, from);
    packStart = 0;
}

void VobSplitter::Keep(const Span& span, uint32_t from)
{
    uint32_t rest = span.length - from;
    std::memmove(inputBuf.get(), span.bytes + from, rest);
    inputLen = rest;
    inputBase = span.base + from;
}

void VobSplitter::ProcessPack(const uint8_t* pack, size_t length, int64_t offset)
{
    size_t walk = kPackHeader;
    while (walk + 4 <= length) {
        int64_t found = FindStartCodePrefix(pack, length, walk);
        if (found < 0 || static_cast<size_t>(found) + 4 > length)
            break;
        size_t at = static_cast<size_t>(found);
        uint8_t id = pack[at + 3];
        if (id != 0xBF && id != 0xE0 && id != 0xC0 && id != 0xBD) {
            walk = at + 1;
            continue;
        }
        if (at + 6 > length)
            break;
        size_t end = at + 6 + BigEndian16(pack + at + 4);
        // A packet longer than its pack gives what the pack holds of it.
        size_t available = std::min(end, length) - at;
        if (id == 0xE0)
            VideoPacket(pack + at, available, offset);
        else if (id != 0xBF)
            AudioPacket(pack + at, available, id);
        walk = end;
    }
}

// ---------------------------------------------------------------------------
// Video.

void VobSplitter::VideoPacket(const uint8_t* packet, size_t length, int64_t offset)
{
    if (length < 9)
        return;
    uint32_t packetLength = BigEndian16(packet + 4);
    uint32_t dataLength = packet[8];
    uint32_t pts = kNoPts;
    if (dataLength != 0 && packet[7] >= 0x40 && length >= 14) {
        pts = PesPts(packet, length) + kPtsOffset;
        if (!ptsSeen) {
            videoStartPTS = pts;
            ptsSeen = 1;
        }
    }
    if (packetLength < dataLength + 3 || 9 + dataLength >= length)
        return;
    size_t payload = std::min<size_t>(packetLength - dataLength - 3, length - 9 - dataLength);
    if (payload > kBufferSize - vidLen) {
        Msg("\nWarning: a video frame longer than %u bytes: dropped.\n", kBufferSize);
        vidLen = 0;
        marks.clear();
        pictureAt = -1;
        frameSearchFrom = 0;
    }
    if (vidLen + payload > vidCap) {
        uint32_t capacity = std::min<uint32_t>(kBufferSize, std::max<uint32_t>(2 * vidCap, vidLen + payload));
        auto* grown = static_cast<uint8_t*>(std::realloc(vidBuf, capacity));
        if (!grown) {
            Msg("ERROR: Buffer allocation failed!\n");
            return;
        }
        vidBuf = grown;
        vidCap = capacity;
    }
    // Packets of one pack without a stamp share a mark.
    if (pts != kNoPts || marks.empty() || marks.back().offset != offset)
        marks.push_back({vidLen, pts, offset});
    std::memcpy(vidBuf + vidLen, packet + 9 + dataLength, payload);
    vidLen += static_cast<uint32_t>(payload);
    CutVideoFrames();
}

uint32_t VobSplitter::FrameEnd()
{
    const uint8_t* bytes = vidBuf;
    if (pictureAt < 0) {
        int64_t at = FindVideoCode(bytes, vidLen, frameSearchFrom, [](uint8_t code) { return code == 0x00; });
        if (at < 0) {
            frameSearchFrom = vidLen > 3 ? vidLen - 3 : 0;
            return 0;
        }
        pictureAt = at;
        frameSearchFrom = static_cast<uint32_t>(at) + 4;
    }
    // A frame ends where the next picture, or the headers in front of it,
    // begin: a sequence header and the picture after it stay together.
    int64_t end = FindVideoCode(bytes, vidLen, frameSearchFrom,
                                [](uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB8; });
    if (end < 0) {
        frameSearchFrom = std::max<uint32_t>(frameSearchFrom, vidLen > 3 ? vidLen - 3 : 0);
        return 0;
    }
    return static_cast<uint32_t>(end);
}

// The stamp of the frame beginning at the front of the video buffer: that of
// the PES packet its picture start code arrived in (a packet's time stamp
// belongs to the first picture that starts in it).
uint32_t VobSplitter::FrameStamp(uint32_t pictureStart) const
{
    uint32_t pts = kNoPts;
    for (const VideoMark& mark : marks) {
        if (mark.pos > pictureStart)
            break;
        if (mark.pts != kNoPts)
            pts = mark.pts;
    }
    return pts;
}

void VobSplitter::ShiftMarks(uint32_t length, uint32_t pictureStart)
{
    std::vector<VideoMark>& list = marks;
    size_t keep = 0; // the last mark at or before the new front
    while (keep + 1 < list.size() && list[keep + 1].pos <= length)
        ++keep;
    if (!list.empty()) {
        if (list[keep].pos <= pictureStart)
            list[keep].pts = kNoPts; // its stamp went with this frame
        list[keep].pos = length;
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(keep));
        for (VideoMark& mark : list)
            mark.pos -= length;
    }
    pictureAt = -1;
    frameSearchFrom = 0;
}

void VobSplitter::DropFrontOfVideo(uint32_t length, uint32_t pictureStart)
{
    ShiftMarks(length, pictureStart);
    std::memmove(vidBuf, vidBuf + length, vidLen - length);
    vidLen -= length;
}

MuxNode* VobSplitter::TakeFrame(uint32_t end, uint32_t pictureStart, uint32_t pts)
{
    // The frame's bytes become the node's payload where they lie; the bytes
    // after them start a fresh buffer.
    uint32_t rest = vidLen - end;
    uint32_t capacity = std::max(kFrameCapacity, rest);
    auto* fresh = static_cast<uint8_t*>(std::malloc(capacity));
    MuxNode* node = fresh ? NewVideoNodeToFill(0, pts) : nullptr;
    if (!node) {
        std::free(fresh);
        node = NewVideoNodeToFill(end, pts);
        if (node)
            std::memcpy(node->data, vidBuf, end);
        DropFrontOfVideo(end, pictureStart);
        return node;
    }
    std::memcpy(fresh, vidBuf + end, rest);
    uint8_t* frame = vidBuf;
    uint32_t frameCapacity = vidCap;
    if (auto* shrunk = static_cast<uint8_t*>(std::realloc(frame, end + kSpare))) {
        frame = shrunk;
        frameCapacity = end + kSpare;
    }
    std::memset(frame + end, 0, kSpare);
    std::free(node->data);
    node->data = frame;
    node->size = end;
    node->capacity = frameCapacity;
    vidBuf = fresh;
    vidCap = capacity;
    ShiftMarks(end, pictureStart);
    vidLen = rest;
    return node;
}

void VobSplitter::CutVideoFrames()
{
    for (;;) {
        uint32_t end = FrameEnd();
        if (end == 0)
            return;
        uint32_t pictureStart = static_cast<uint32_t>(pictureAt);
        int type = PictureCodingType(vidBuf, static_cast<int>(end));
        uint32_t pts = FrameStamp(pictureStart);
        int64_t offset = marks.empty() ? -1 : marks.front().offset;
        MuxNode* node = TakeFrame(end, pictureStart, pts);
        if (node)
            node->chunkOffset = offset;
        if (node)
            QueueVideoFrame(node, type);
    }
}

// ---------------------------------------------------------------------------
// Audio.

unsigned VobSplitter::AudioFrameAt(const uint8_t* at, size_t available, int* rate) const
{
    int kbits = 0;
    *rate = 0;
    return audioType == kAc3 ? Ac3FrameLength(at, available, &kbits, rate)
                             : LayerIIFrameLength(at, available, &kbits, rate);
}

// The pattern is the frame header without the bits that change from frame
// to frame of one stream: the padding and private bits and the mode
// extension of Layer II (a 44.1 kHz stream pads every other frame or so),
// the odd-size bit of the AC-3 frame size code (44.1 kHz again).
namespace {

void PatternOf(AudioCoding coding, const uint8_t* at, uint8_t pattern[4])
{
    if (coding == kAc3) {
        pattern[0] = at[0];
        pattern[1] = at[1];
        pattern[2] = at[4] & 0xFE;
        pattern[3] = at[5];
    } else {
        pattern[0] = at[0];
        pattern[1] = at[1];
        pattern[2] = at[2] & 0xFC;
        pattern[3] = (at[3] & 0xC0) == 0xC0 ? 1 : 0; // one channel or two
    }
}

size_t PatternBytes(AudioCoding coding) { return coding == kAc3 ? 6 : 4; }

} // namespace

bool VobSplitter::MatchesPattern(const uint8_t* at, size_t available) const
{
    AudioCoding coding = audioType == kAc3 ? kAc3 : kLayerII;
    if (available < PatternBytes(coding) || at[0] != syncPattern[0] || at[1] != syncPattern[1])
        return false;
    uint8_t pattern[4];
    PatternOf(coding, at, pattern);
    return std::memcmp(pattern, syncPattern, 4) == 0;
}

bool VobSplitter::LearnSyncPattern()
{
    AudioCoding coding = audioType == kAc3 ? kAc3 : kLayerII;
    const uint8_t* bytes = esAudBuf.get();
    // Frames before the first time-stamped packet cannot be placed in time.
    uint32_t from = firstEsAudPos;
    uint32_t last = std::min<uint32_t>(esAudLen, from + kSyncLearnBytes - 3);
    for (uint32_t at = from; at < last; ++at) {
        size_t rest = esAudLen - at;
        bool sync = coding == kAc3 ? IsAc3Sync(bytes + at, rest) : IsLayerIISync(bytes + at, rest);
        if (!sync || rest < PatternBytes(coding))
            continue;
        int rate = 0;
        unsigned length = AudioFrameAt(bytes + at, rest, &rate);
        if (length == 0 || rate == 0 || length + PatternBytes(coding) > rest)
            continue;
        uint8_t pattern[4], following[4];
        PatternOf(coding, bytes + at, pattern);
        PatternOf(coding, bytes + at + length, following);
        if (std::memcmp(pattern, following, 4) != 0)
            continue;
        std::memcpy(syncPattern, pattern, 4);
        syncKnown = 1;
        std::memmove(esAudBuf.get(), bytes + at, esAudLen - at);
        esAudLen -= at;
        return true;
    }
    return false;
}

void VobSplitter::AudioPacket(const uint8_t* packet, size_t length, uint8_t streamId)
{
    // One audio stream: the coding the analysis found (a VOB may carry MPEG
    // audio and AC-3 side by side).
    if (length < 9 || (streamId == 0xC0) != (audioType != kAc3))
        return;
    uint32_t packetLength = BigEndian16(packet + 4);
    uint32_t dataLength = packet[8];
    uint32_t pts = 0;
    if (dataLength != 0 && (packet[7] & 0x80) && length >= 14) {
        pts = PesPts(packet, length);
        if (pts == 0)
            pts = 1;
    }
    if (packetLength < dataLength + 3 || 9 + dataLength >= length)
        return;
    const uint8_t* payload = packet + 9 + dataLength;
    size_t size = std::min<size_t>(packetLength - dataLength - 3, length - 9 - dataLength);
    if (streamId == 0xBD) {
        if (payload[0] == 0x80) {
            // The first AC-3 substream of a DVD: its four-byte substream
            // header (the pointer names where the first frame starts).
            if (!dvdSubstreams && size > 6) {
                uint32_t pointer = BigEndian16(payload + 2);
                dvdSubstreams =
                    pointer >= 1 && 4 + pointer < size && IsAc3Sync(payload + 3 + pointer, size - 3 - pointer);
            }
            payload += std::min<size_t>(size, 4);
            size -= std::min<size_t>(size, 4);
        } else if (dvdSubstreams) {
            return; // another substream: other audio, sub-pictures
        }
    }
    if (size > kAudioBufferSize - esAudLen)
        return;
    bool knownBefore = syncKnown != 0;
    bool heldBefore = esAudLen > 0;
    if (!syncKnown && pts != 0 && firstEsAudPTS == kNoPts) {
        firstEsAudPTS = pts;
        firstEsAudPos = esAudLen;
    }
    std::memcpy(esAudBuf.get() + esAudLen, payload, size);
    esAudLen += static_cast<uint32_t>(size);
    FrameAudio(pts, knownBefore, heldBefore);
}

void VobSplitter::FrameAudio(uint32_t pts, bool knownBefore, bool heldBefore)
{
    uint8_t* bytes = esAudBuf.get();
    if (!syncKnown) {
        if (esAudLen <= kSyncLearnBytes || firstEsAudPTS == kNoPts) {
            if (esAudLen > 4 * kSyncLearnBytes)
                esAudLen = 0; // no time stamp this far: start again
            return;
        }
        if (!LearnSyncPattern()) {
            if (esAudLen > 4 * kSyncLearnBytes) {
                esAudLen = 0;
                firstEsAudPTS = kNoPts;
            }
            return;
        }
        pts = firstEsAudPTS;
    }
    uint32_t pos = 0;
    if (knownBefore && heldBefore && MatchesPattern(bytes, esAudLen)) {
        // The frame this payload completes keeps the clock it began on.
        int rate = 0;
        unsigned length = esAudLen >= 17 ? AudioFrameAt(bytes, esAudLen, &rate) : 0;
        if (length != 0 && length <= esAudLen) {
            EmitAudioFrame(bytes, length, rate);
            pos = length;
        }
    }
    if (pts != 0) {
        audioFrameCount = 0;
        audioBasePTS = pts + kPtsOffset;
    }
    const uint8_t first = syncPattern[0];
    while (pos < esAudLen) {
        const void* hit = std::memchr(bytes + pos, first, esAudLen - pos);
        uint32_t at = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes) : esAudLen;
        while (at < esAudLen && !(bytes[at] == first && MatchesPattern(bytes + at, esAudLen - at))) {
            // A sync cut by the end of the bytes in hand may still match.
            if (esAudLen - at < PatternBytes(audioType == kAc3 ? kAc3 : kLayerII))
                break;
            hit = std::memchr(bytes + at + 1, first, esAudLen - at - 1);
            at = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes) : esAudLen;
        }
        pos = at;
        if (pos >= esAudLen)
            break;
        uint32_t rest = esAudLen - pos;
        int rate = 0;
        unsigned length = rest < 17 ? kCutShort : AudioFrameAt(bytes + pos, rest, &rate);
        if (length == 0) {
            ++pos; // a header no frame can have
            continue;
        }
        if (rest < length) {
            if (rest > kAudioBufferSize - 1)
                Msg(audioType == kAc3 ? "Ack! We got a Dolby51 buffer overflow!\n"
                                      : "Ack! We got a layerII buffer overflow!\n");
            std::memmove(bytes, bytes + pos, rest);
            esAudLen = rest;
            return;
        }
        EmitAudioFrame(bytes + pos, length, rate);
        pos += length;
    }
    esAudLen = 0;
}

void VobSplitter::EmitAudioFrame(const uint8_t* frame, unsigned length, int rate)
{
    if (rate == 0)
        return;
    uint64_t samples = audioType == kAc3 ? 1536 : 1152;
    uint64_t ticks = uint64_t{audioFrameCount} * samples * 27000000u / static_cast<uint64_t>(rate) / 300u;
    uint32_t pts = audioBasePTS + static_cast<uint32_t>(ticks);
    ++audioFrameCount;
    MuxNode* node = NewAudioNodeToFill(length, pts);
    if (!node)
        return;
    std::memcpy(node->data, frame, length);
    HandOnAudio(node);
}

void VobSplitter::HandOnAudio(MuxNode* node)
{
    AppendNode(&audioHold, node);
    if (videoStartPTS != kNoPts)
        ReleaseAudioHold();
}

void VobSplitter::ReleaseAudioHold()
{
    MuxNode* list = audioHold;
    audioHold = nullptr;
    while (list) {
        MuxNode* next = list->next;
        list->next = nullptr;
        // Audio before the first video time stamp is never written.
        bool early = static_cast<int32_t>(static_cast<uint32_t>(list->pts) - videoStartPTS) < 0;
        if (early || noOutput)
            FreeNode(&list);
        else
            emit(list);
        list = next;
    }
}

// ---------------------------------------------------------------------------
// The end of the input.

void VobSplitter::EndOfInput()
{
    if (!allocated)
        return;
    if (inputLen > 0)
        CutPacks(Span{inputBuf.get(), inputLen, inputBase}, true);
    FlushHoldingQueue();
    if (unstampedKeyFrames > 0)
        Msg("Key file: %d I-frames without a time stamp were left out of the index.\n", unstampedKeyFrames);
    FreeNodeList(&audioHold); // no video came to place it against
    if (!noOutput && analysisDone)
        finishChunk();
}

} // namespace vexlin
