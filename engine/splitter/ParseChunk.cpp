// Chunk parsing: the duplicate, order, content, out-of-band and hole checks,
// the video frame assembly of both layouts and the time stamp scan.
#include <algorithm>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/SplitterMessages.h"
#include "engine/splitter/SplitterSearch.h"

namespace vexlin {

using splitter::AnnounceHeaderCapable;
using splitter::PrintTimeLine;
using splitter::PtsDistance;
using splitter::WholeMs;

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kMaxSequenceJump = 336;
// Chunks in a row, each following the one before, that the order test turned
// away: the sequence values started again.
constexpr int kSequenceRestart = 3;

// `to` is `from` or at most kMaxSequenceJump after it.
bool WithinReach(uint32_t from, uint32_t to) { return to >= from && to - from <= kMaxSequenceJump; }

void PrintStamp(const char* format, uint32_t pts)
{
    Msg(format, static_cast<int>(pts));
    PrintTimeLine(pts);
}

bool IsFrameStart(int subtype)
{
    return subtype == kVideoSequence || subtype == kVideoFrameStartA || subtype == kVideoFrameStartB;
}

void WidenRange(uint32_t pts, uint32_t& start, uint32_t& end)
{
    if (engine().verbosity == 2)
        PrintStamp("PTS CHECK: Video == (%d) ", pts);
    if (start == kAbsent && end == kAbsent) {
        start = end = pts;
        return;
    }
    start = std::min(start, pts);
    end = std::max(end, pts);
}

} // namespace

int BaseSplitter::ParseChunk(const uint8_t* chunk, int /*length: always one chunk*/)
{
    // A chunk without records has nothing to parse.
    int count = RecordCount(chunk);
    if (count == 0)
        return -1;
    size_t tableSize = std::min<size_t>(4 + static_cast<size_t>(kRecordSize) * count, kChunkSize);
    int verbosity = engine().verbosity;

    // Duplicate test: only the chunk just before is remembered.
    MsgAt(2, "\n\nlast  4 = %2x %2x %2x %2x  -- first 4 = %2x %2x %2x %2x\n", prevFirst4[0], prevFirst4[1],
          prevFirst4[2], prevFirst4[3], chunk[0], chunk[1], chunk[2], chunk[3]);
    if (std::memcmp(chunk, prevFirst4, 4) == 0) {
        MsgAt(2, "first 4 = Crap! We might have a repeat...\n");
        if (prevTableLen == tableSize && std::memcmp(chunk, prevTable.data(), tableSize) == 0) {
            Msg("\n**** We got a duplicate CHUNK. (%2x %2x %2x %2x) Skipping... *****\n", chunk[0], chunk[1],
                chunk[2], chunk[3]);
            if (verbosity == 3) {
                DumpRecordTable("New Chunk", chunk, audioHeaderSize);
                DumpRecordTable("Old Chunk", prevTable.data(), audioHeaderSize);
            }
            return -1;
        }
    }

    // Remember this chunk for the next duplicate test.
    std::memcpy(prevFirst4, chunk, 4);
    std::memcpy(prevTable.data(), chunk, tableSize);
    prevTableLen = tableSize;
    if (verbosity == 2)
        DumpRecordTable("ParseChunk", chunk, audioHeaderSize);

    // Order test: a chunk from the past or from far ahead is rejected. A
    // chunk that jumps ahead moves the reference only once the chunk after it
    // agrees: a single chunk out of line would otherwise have every chunk
    // after it turned away until the recording caught up with it.
    uint32_t sequence = ChunkSequenceValue(chunk);
    if (!seqSet) {
        lastSeq = sequence;
        seqSet = 1;
    } else if (!seqConfirmed && !holding) {
        // The first value is the reference only once a chunk follows it: a
        // damaged first value would otherwise turn every chunk away.
        if (WithinReach(lastSeq, sequence)) {
            seqConfirmed = true;
        } else {
            Msg("\n**** The CHUNK sequence value %u does not follow %u, which no chunk has followed yet: going on "
                "from %u. *****\n",
                sequence, lastSeq, sequence);
            lastSeq = sequence;
        }
    }
    if (holding) {
        if (sequence > lastSeq && sequence < heldSeq) {
            // This chunk belongs before the held one.
            uint32_t before = lastSeq;
            lastSeq = sequence;
            int result = ParseInOrder(chunk, count);
            if (heldSeq == lastSeq + 1) {
                Msg("\n**** We got a CHUNK one place early. (%u before %u) Putting it back... *****\n", heldSeq,
                    sequence);
                ParseHeldChunk();
            } else {
                Msg("\n**** We got a CHUNK out of sequence. (%u between %u and %u) Skipping... *****\n", heldSeq,
                    before, sequence);
                holding = false;
                badChunks.push_back(heldOffset);
            }
            return result;
        }
        if (sequence >= heldSeq)
            ParseHeldChunk(); // the recording goes on from it
    }
    if (!WithinReach(lastSeq, sequence)) {
        // Chunks turned away that follow one another are the recording going
        // on from another sequence value: after a few the order follows them.
        bool follows = rejectedRun > 0 && sequence != lastRejectedSeq && WithinReach(lastRejectedSeq, sequence);
        rejectedRun = follows ? rejectedRun + 1 : 1;
        lastRejectedSeq = sequence;
        if (rejectedRun < kSequenceRestart) {
            Msg("\n**** We got a CHUNK out of sequence. (%u after %u) Skipping... *****\n", sequence, lastSeq);
            return -1;
        }
        Msg("\n**** %d CHUNKs in a row follow one another from sequence value %u on: going on from them. *****\n",
            rejectedRun, sequence);
        lastSeq = sequence;
    }
    rejectedRun = 0;
    if (sequence - lastSeq > 1 && !holding) {
        HoldChunk(chunk, sequence);
        return 0;
    }
    lastSeq = sequence;
    return ParseInOrder(chunk, count);
}

void BaseSplitter::HoldChunk(const uint8_t* chunk, uint32_t sequence)
{
    if (!heldChunk)
        heldChunk = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
    std::memcpy(heldChunk.get(), chunk, kChunkSize);
    holding = true;
    heldSeq = sequence;
    heldOffset = curChunkOffset;
}

void BaseSplitter::ParseHeldChunk()
{
    if (!holding)
        return;
    holding = false;
    lastSeq = heldSeq;
    int64_t current = curChunkOffset;
    curChunkOffset = heldOffset;
    if (ParseInOrder(heldChunk.get(), RecordCount(heldChunk.get())) < 0)
        badChunks.push_back(heldOffset);
    curChunkOffset = current;
}

int BaseSplitter::ParseInOrder(const uint8_t* chunk, int count)
{
    // Content test: a chunk that counts neither audio nor video bytes is
    // no media.
    ChunkTimestamps stamps = ScanChunkTimestamps(chunk);
    if (stamps.videoByteCount == 0 && stamps.audioByteCount == 0) {
        Msg("\n11111 -> Chunk contains neither audio nor video data. Stop here...\n\n");
        DumpChunkHeaders("ParseChunk", chunk, dumpCounters, audioHeaderSize);
        return -1;
    }

    // Payloads out of place would put other bytes (audio, say) at the head
    // of a frame: the whole chunk goes.
    int badIndex = -1;
    if (!FrameStartsInPlace(chunk, badIndex)) {
        Msg("\n**** We got a damaged CHUNK: video record #%d does not begin with its start code. Skipping... "
            "*****\n",
            badIndex);
        return -1;
    }

    // Out-of-band check: it only reports; the records are parsed whatever the verdict.
    CheckOutOfBand(stamps);

    // Records: video and audio go to their assembly, the rest is counted.
    otherRecords = 0;
    videoBytes = 0;
    audioBytes = 0;
    PayloadWalk walk(chunk);
    TyRecord record;
    uint32_t offset = 0;
    while (walk.next(record, offset)) {
        const uint8_t* payload = chunk + offset;
        if (record.type == kVideoRecord) {
            VideoRecord(record, payload, walk.index(), offset);
            videoBytes += record.size;
        } else if (record.type == kAudioRecord) {
            if (record.size == 0)
                continue;
            AudioRecord(record, payload);
            audioBytes += record.size;
        } else {
            ++otherRecords;
            MsgAt(3, "Unknown at rec %d ofs 0x%x size 0x%x ==> Type = %u\n", walk.index(), offset,
                  record.payloadLength(), static_cast<unsigned>(record.type));
            AnnounceHeaderCapable(record);
        }
    }

    // The writer multiplexes after every chunk, but not yet while the
    // analysis parses its own chunks.
    if (!noOutput && analysisDone)
        finishChunk();

    // Record summary of the chunk.
    MsgAt(3, "recs: %d unk: %d vid: 0x%x aud: 0x%x total: 0x%x ofs=0x%x\n", count, otherRecords, videoBytes,
          audioBytes, 16u * static_cast<uint32_t>(count) + 4u + videoBytes + audioBytes, walk.offset());
    return 0;
}

bool BaseSplitter::FrameStartsInPlace(const uint8_t* chunk, int& badIndex) const
{
    PayloadWalk walk(chunk);
    TyRecord record;
    uint32_t offset = 0;
    while (walk.next(record, offset)) {
        if (record.type != kVideoRecord)
            continue;
        // The records that open a sequence or a frame: in Series2 and HD
        // recordings the frame-start records, elsewhere the sequence records
        // and the 16-byte PES header records.
        int subtype = record.subtype;
        bool opening = tivoType == kTivoSeries2
                           ? IsFrameStart(subtype)
                           : subtype == kVideoSequence || (subtype == kVideoPesHeader && record.size == 16);
        if (!opening)
            continue;
        // Each begins with its PES header or with a sequence, GOP or picture
        // header (a Series2 frame that lost its PES header is dropped as a
        // frame later on). A record too short to hold the whole start code
        // holds its first bytes.
        const uint8_t* payload = chunk + offset;
        uint32_t present = std::min<uint32_t>(record.size, 4);
        static const uint8_t kPrefix[3] = {0, 0, 1};
        bool inPlace = std::memcmp(payload, kPrefix, std::min<uint32_t>(present, 3)) == 0;
        if (inPlace && present == 4) {
            uint8_t code = payload[3];
            inPlace = code == 0xE0 || code == 0xB3 || code == 0xB8 || code == 0x00;
        }
        if (!inPlace) {
            badIndex = walk.index();
            return false;
        }
    }
    return true;
}

void BaseSplitter::NoteFirstVideoPts(uint32_t pts)
{
    if (pts == 0)
        return; // no time stamp: a later frame gives it
    firstVidPTS = pts;
    Msg("***** Setting first Video PTS to: ");
    PrintTimeLine(pts);
}

void BaseSplitter::CheckOutOfBand(const ChunkTimestamps& stamps)
{
    int verbosity = engine().verbosity;
    bool oob = false;
    uint32_t step = standardAudioDiff;

    if (stamps.startVideo != kAbsent && stamps.endVideo != kAbsent) {
        if (lastVidPTS == 0)
            lastVidPTS = stamps.startVideo;
        uint32_t videoDiff = PtsDistance(stamps.startVideo, lastVidPTS);
        if (videoDiff > 27000) {
            Msg("\nFound an OOB packet... ");
            Msg("The Video Diff is: ");
            PrintTimeLine(videoDiff);
            Msg("BBB the PTS was bad, but the new SEQ check lines up|!?\n");
            oob = true;
        } else if (verbosity == 2) {
            Msg("The Video Diff is: ");
            PrintTimeLine(videoDiff);
        }
    }

    if (stamps.startAudio != kAbsent && stamps.endAudio != kAbsent) {
        if (lastAudPTS == 0)
            lastAudPTS = stamps.startAudio;
        uint32_t reference = WholeMs(lastAudPTS);
        // Rounding to whole milliseconds keeps the order of the unrounded
        // values, so neither difference can wrap.
        uint32_t startDiff = stamps.startAudio >= lastAudPTS ? WholeMs(stamps.startAudio) - reference
                                                             : reference - WholeMs(stamps.startAudio);
        uint32_t endDiff = stamps.endAudio >= lastAudPTS ? WholeMs(stamps.endAudio) - reference
                                                         : reference - WholeMs(stamps.endAudio);
        bool ac3 = audioType == kAc3;
        if (startDiff <= 3 * step) {
            if (verbosity == 2) {
                Msg("The Audio Diff is: ");
                PrintTimeLine(startDiff);
            }
            if (oob) {
                Msg("Found an OOB packet... ");
                Msg("The Audio Diff is: ");
                PrintTimeLine(startDiff);
                Msg("It is in sequence... Everything is fine...\n");
                oob = false;
            }
        } else if (ac3 && step != 0 && endDiff % step == 0 && endDiff <= 260 * step) {
            Msg("Caught the DD error with the end audio PTS...\n");
            if (verbosity == 2) {
                Msg("The Audio End Diff is: (%d) == ", static_cast<int>(((endDiff / 90) / step) / 90));
                PrintTimeLine(endDiff);
            }
            if (oob) {
                Msg("\nFound an OOB packet... ");
                Msg("The Audio Diff is: ");
                PrintTimeLine(startDiff);
                Msg("It is in sequence... Everything is fine...\n");
                oob = false;
            }
        } else if (ac3 && startDiff != endDiff) {
            Msg("In checking dolby errors we need more than 1 audio packet!\n");
        } else {
            // A possible hole: fine again when the gap is a whole number of
            // audio frames and shorter than 5 seconds.
            Msg("Found an OOB packet... ");
            Msg("The Audio Diff is: ");
            PrintTimeLine(startDiff);
            Msg("Is it in sequence??? It is OFF by exactly %lf frames.\n",
                step != 0 ? static_cast<double>(startDiff) / step : 0.0);
            if (startDiff / 90 < 5000) {
                Msg("It is in the right range. Let's see if it lines up.\n");
                if (step != 0 && startDiff % step == 0) {
                    Msg("It is in sequence. Starting back up after the 'hole'...\n");
                    oob = false;
                } else {
                    oob = true;
                }
            } else {
                oob = true;
            }
        }
    }

    if (stamps.endAudio != kAbsent)
        lastAudPTS = stamps.endAudio;
    if (stamps.endVideo != kAbsent)
        lastVidPTS = stamps.endVideo;
    if (oob)
        Msg("Nope... Not in sequence... Skipping it...\n\n");
}

void BaseSplitter::VideoRecord(const TyRecord& record, const uint8_t* payload, int index, uint32_t payloadOffset)
{
    uint32_t size = record.size;
    int subtype = record.subtype;
    if (videoSync == 0) {
        if (subtype != kVideoSequence)
            return;
        MsgFrom(1, "PARSE_CHUNK: We found the SEQ header start!\n");
        videoSync = 2;
    }

    if (tivoType == kTivoSeries2) {
        if (IsFrameStart(subtype)) {
            FlushSeries2Frame();
            AppendVideo(payload, size);
            frameStartOffset = curChunkOffset;
        } else {
            AppendVideo(payload, size);
            MsgAt(3, "video at rec %d ofs 0x%x size 0x%x\n", index, payloadOffset, size);
        }
        if (firstVidPTS == kAbsent) {
            // The frame's PES header, once its time stamp is in.
            uint32_t searched = std::min(frameLen, kSmallCaptureSize);
            int64_t pes = frameLen > 0 ? FindStartCode(frame_, searched, 0, 0xE0) : -1;
            if (pes >= 0 && frameLen - static_cast<uint32_t>(pes) >= 14)
                NoteFirstVideoPts(PesPts(frame_ + pes, frameLen - static_cast<uint32_t>(pes)));
        }
        return;
    }

    // Standalone, DTivo and undecided: PES headers come in records of their own.
    if (subtype == kVideoSequence) {
        FlushFrame(curVidPTS);
        AppendVideo(payload, size);
        frameStartOffset = curChunkOffset;
        seqJustStarted = 1;
    } else if (size == 16 && subtype == kVideoPesHeader) {
        if (seqJustStarted) {
            seqJustStarted = 0;
            curVidPTS = PesPts(payload, size);
            if (firstVidPTS == kAbsent)
                NoteFirstVideoPts(curVidPTS);
        } else if (frameLen > 0) {
            FlushFrame(curVidPTS);
            frameStartOffset = curChunkOffset;
            curVidPTS = PesPts(payload, size);
        }
    } else {
        AppendVideo(payload, size);
        MsgAt(3, "video at rec %d ofs 0x%x size 0x%x\n", index, payloadOffset, size);
    }
}

void BaseSplitter::AppendVideo(const uint8_t* payload, uint32_t size)
{
    if (size > kFrameBufSize - frameLen) {
        Msg("\nWarning: Serious damage present. A single Video record was larger than 1meg. Recovering...\n");
        return;
    }
    if (frameLen == 0)
        ChooseFrameBuffer();
    if (frame_ == frameBlock_ && frameLen + size > frameBlockCapacity_) {
        uint32_t capacity = std::min(kFrameBufSize, std::max(2 * frameBlockCapacity_, frameLen + size));
        auto* grown = static_cast<uint8_t*>(std::realloc(frameBlock_, capacity + kNodeSpare));
        if (!grown) {
            Msg("ERROR: Out of memory getting a new MuxNode buffer!\n");
            return;
        }
        frame_ = frameBlock_ = grown;
        frameBlockCapacity_ = capacity;
    }
    std::memcpy(frame_ + frameLen, payload, size);
    frameLen += size;
}

void BaseSplitter::ChooseFrameBuffer()
{
    if (noOutput) {
        frame_ = frameBuf.get();
        return;
    }
    if (!frameBlock_) {
        // Below malloc's threshold for a mapping of its own; a frame larger
        // than the last ones grows its block as it goes.
        constexpr uint32_t kFirstCapacity = 96 * 1024;
        uint32_t capacity = std::min(kFrameBufSize, std::max(kFirstCapacity, lastFrameLen_ + lastFrameLen_ / 2));
        frameBlock_ = static_cast<uint8_t*>(std::malloc(capacity + kNodeSpare));
        frameBlockCapacity_ = frameBlock_ ? capacity : 0;
    }
    frame_ = frameBlock_ ? frameBlock_ : frameBuf.get();
}

MuxNode* BaseSplitter::TakeFrameAsNode(uint32_t skip, uint32_t length, uint32_t pts)
{
    lastFrameLen_ = frameLen;
    if (frame_ != frameBlock_) {
        // Assembled in frameBuf (no block could be had): copied out.
        MuxNode* node = NewVideoNodeToFill(length, pts);
        if (node)
            std::memcpy(node->data, frame_ + skip, length);
        return node;
    }
    // The block shrinks to what the node holds (in place), so that queued
    // frames take no more memory than their bytes.
    size_t used = static_cast<size_t>(skip) + length + kNodeSpare;
    size_t blockSize = frameBlockCapacity_ + kNodeSpare;
    uint8_t* block = frameBlock_;
    if (auto* shrunk = static_cast<uint8_t*>(std::realloc(block, used))) {
        block = shrunk;
        blockSize = used;
    }
    frame_ = frameBlock_ = nullptr;
    frameBlockCapacity_ = 0;
    return NewVideoNodeInBlock(block, blockSize, skip, length, pts);
}

uint32_t BaseSplitter::VideoBytesToHand(const uint8_t* frame, uint32_t length) const
{
    if (!keyFramesOnly)
        return length;
    int type = FrameTypeOf(frame, length);
    if (type == kFrameUnknown || type == kFrameI)
        return length;
    // The picture start code, the temporal reference and the coding type.
    uint32_t pictureHeader = static_cast<uint32_t>(FindPictureStart(frame, static_cast<int>(length))) + 8;
    return std::min(length, pictureHeader);
}

void BaseSplitter::FlushFrame(uint32_t pts)
{
    if (frameLen > 0 && !noOutput) {
        // The standalone recorders' frames may hold two pictures: whole.
        uint32_t length = tivoType == kTivoStandalone ? frameLen : VideoBytesToHand(frame_, frameLen);
        if (MuxNode* node = TakeFrameAsNode(0, length, pts)) {
            node->chunkOffset = frameStartOffset;
            if (tivoType == kTivoStandalone)
                EmitStandaloneFrame(node);
            else
                HandOn(node);
        }
    }
    frameLen = 0;
}

void BaseSplitter::FlushSeries2Frame()
{
    if (frameLen == 0)
        return;
    uint8_t* frame = frame_;
    uint32_t header = static_cast<uint32_t>(PesHeaderLength(frame, static_cast<int>(frameLen)));
    int64_t pes = FindStartCode(frame, frameLen, 0, 0xE0);
    if (pes < 0) {
        Msg("\nWARNING: Encountered a damaged SeriesII Video Frame!\n");
        frameLen = 0;
        return;
    }
    uint32_t at = static_cast<uint32_t>(pes);
    curVidPTS = PesPts(frame + at, frameLen - at);
    header = std::min(header, frameLen - at); // a header cut short by the end of the frame
    if (!noOutput) {
        // Cut short only when the PES header leads the frame, so that the
        // picture header is found in the bytes after it.
        uint32_t rest = frameLen - at - header;
        if (at == 0)
            rest = VideoBytesToHand(frame + header, rest);
        // The bytes ahead of the PES header move up to meet the picture
        // data behind it, and the node starts there.
        if (at > 0 && header > 0)
            std::memmove(frame + header, frame, at);
        if (MuxNode* node = TakeFrameAsNode(header, at + rest, curVidPTS)) {
            node->chunkOffset = frameStartOffset;
            HandOn(node);
        }
    }
    frameLen = 0;
}

void BaseSplitter::EmitStandaloneFrame(MuxNode* node)
{
    // Two picture start codes: the node holds two pictures.
    int64_t first = FindStartCode(node->data, node->size, 0, 0x00);
    int64_t second = first >= 0 ? FindStartCode(node->data, node->size, static_cast<size_t>(first) + 1, 0x00) : -1;
    int64_t third =
        second >= 0 ? FindStartCode(node->data, node->size, static_cast<size_t>(second) + 1, 0x00) : -1;
    if (second < 0 || third >= 0) {
        HandOn(node);
        return;
    }
    uint32_t split = static_cast<uint32_t>(second);
    MuxNode* firstPicture = NewVideoNode(split, node->pts);
    MuxNode* secondPicture = NewVideoNode(node->size - split, node->pts + 4 * engine().frameDuration);
    if (firstPicture) {
        std::memcpy(firstPicture->data, node->data, split);
        // The first part begins where the whole frame began, so a key frame
        // split off here keeps its position in the recording.
        firstPicture->chunkOffset = node->chunkOffset;
        HandOn(firstPicture);
    }
    if (secondPicture) {
        std::memcpy(secondPicture->data, node->data + split, node->size - split);
        HandOn(secondPicture);
    }
    FreeNode(&node);
}

ChunkTimestamps BaseSplitter::ScanChunkTimestamps(const uint8_t* chunk)
{
    ChunkTimestamps stamps;
    int verbosity = engine().verbosity;
    uint32_t workLen = 0;
    uint8_t partialHeader[128];
    uint32_t partialLen = 0;
    int partialSubtype = -1;

    PayloadWalk walk(chunk);
    TyRecord record;
    uint32_t offset = 0;
    while (walk.next(record, offset)) {
        const uint8_t* payload = chunk + offset;
        uint32_t size = record.size;
        if (record.type == kAudioRecord) {
            if (!stamps.audioCountBytes && RecordByteCount(record.bytes) != 0) {
                stamps.audioByteCount = RecordByteCount(record.bytes);
                stamps.audioCountBytes = record.bytes + 5;
            }
            size_t take = std::min<size_t>(size, static_cast<size_t>(kChunkSize) - workLen);
            std::memcpy(workBuf.get() + workLen, payload, take);
            workLen += static_cast<uint32_t>(take);
            continue;
        }
        if (record.type != kVideoRecord)
            continue;
        int subtype = record.subtype;
        if (!stamps.videoCountBytes && (subtype == 2 || subtype == 8 || subtype == 10 || subtype == 11) &&
            RecordByteCount(record.bytes) != 0) {
            stamps.videoByteCount = RecordByteCount(record.bytes);
            stamps.videoCountBytes = record.bytes + 5;
        }
        if (tivoType == kTivoSeries2) {
            if (IsFrameStart(subtype)) {
                if (size >= 16) {
                    int64_t pes = FindStartCode(payload, size, 0, 0xE0);
                    if (pes >= 0)
                        WidenRange(PesPts(payload + pes, size - static_cast<uint32_t>(pes)), stamps.startVideo,
                                   stamps.endVideo);
                    partialLen = 0;
                } else {
                    // Only the start of a PES header: the next record of another
                    // subtype completes it.
                    std::memcpy(partialHeader, payload, size);
                    partialLen = size;
                    partialSubtype = subtype;
                }
            } else if (partialLen > 0 && subtype != partialSubtype) {
                uint32_t take = std::min<uint32_t>(size, sizeof partialHeader - partialLen);
                std::memcpy(partialHeader + partialLen, payload, take);
                uint32_t joined = partialLen + take;
                partialLen = 0;
                int64_t pes = FindStartCode(partialHeader, joined, 0, 0xE0);
                if (pes >= 0)
                    WidenRange(PesPts(partialHeader + pes, joined - static_cast<uint32_t>(pes)), stamps.startVideo,
                               stamps.endVideo);
            }
        } else if (subtype == kVideoPesHeader && size == 16) {
            WidenRange(PesPts(payload, size), stamps.startVideo, stamps.endVideo);
        }
    }

    MsgAt(2, "\n");
    uint32_t header = audioType == kAc3 ? kAudioHeaderAc3 : static_cast<uint32_t>(audioHeaderSize);
    uint32_t position = 0;
    const uint8_t* work = workBuf.get();
    while (position + header < workLen) {
        uint32_t pes = 0, sync = 0;
        if (FindAudioFrame(work + position, workLen - position, pes, sync) != 2)
            break;
        pes += position;
        sync += position;
        if (sync + 3 >= workLen) {
            MsgAt(2, "\nHad the end-of-buffer Audio Boundry occur...\n");
            break;
        }
        uint32_t pts = AudioPesPts(work + pes, workLen - pes);
        if (verbosity == 2)
            PrintStamp("PTS CHECK: Audio == (%d) ", pts);
        if (stamps.startAudio == kAbsent)
            stamps.startAudio = stamps.endAudio = pts;
        else
            stamps.endAudio = std::max(stamps.endAudio, pts);
        position = pes + header + AudioFrameLength(audioType, work + sync, workLen - sync);
    }

    if (verbosity == 2) {
        PrintStamp("sVid = %d ", stamps.startVideo);
        PrintStamp("eVid = %d ", stamps.endVideo);
        PrintStamp("sAud = %d ", stamps.startAudio);
        PrintStamp("eAud = %d ", stamps.endAudio);
        const uint8_t* videoCount = stamps.videoCountBytes;
        const uint8_t* audioCount = stamps.audioCountBytes;
        Msg("Vid ByteCount = %2X %2X %2X\n", videoCount ? videoCount[0] : 0, videoCount ? videoCount[1] : 0,
            videoCount ? videoCount[2] : 0);
        Msg("Aud ByteCount = %2X %2X %2X\n", audioCount ? audioCount[0] : 0, audioCount ? audioCount[1] : 0,
            audioCount ? audioCount[2] : 0);
    }
    return stamps;
}

} // namespace vexlin
