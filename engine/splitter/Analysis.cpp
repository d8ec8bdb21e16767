// The start-up analysis of a TyStream: recorder type, television standard,
// audio type, audio measurements and the first video time stamp, taken from
// the first ten good chunks, which are then parsed.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/SplitterMessages.h"
#include "engine/splitter/SplitterSearch.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

using splitter::AnnounceHeaderCapable;
using splitter::PrintTimeLine;

namespace {

bool IsMarker(const TyRecord& record)
{
    return record.type == kMarkerRecord && record.size == 4 && record.subtype == 15;
}

bool HasAudioPesStart(const uint8_t* payload, uint32_t size)
{
    // At one of the first five positions.
    return FindAudioPes(payload, static_cast<int>(size)) >= 0;
}

// The first 00 00 01 C0 whose frame sync sits `headerSize` bytes later.
bool HasLayerIIHeader(const uint8_t* payload, uint32_t size, uint32_t headerSize)
{
    int64_t at = 0;
    while ((at = FindStartCode(payload, size, static_cast<size_t>(at), 0xC0)) >= 0) {
        if (at + headerSize + 2 > size)
            return false;
        if (IsLayerIISync(payload + at + headerSize, size - at - headerSize))
            return true;
        ++at;
    }
    return false;
}

bool HasAc3Header(const uint8_t* payload, uint32_t size)
{
    int64_t at = 0;
    while ((at = FindStartCode(payload, size, static_cast<size_t>(at), 0xBD)) >= 0) {
        if (at + kAudioHeaderAc3 + 2 > size)
            return false;
        if (IsAc3Sync(payload + at + kAudioHeaderAc3, size - at - kAudioHeaderAc3))
            return true;
        ++at;
    }
    return false;
}

// The records of an analysed chunk with their payloads. Every record reached
// is announced, whether or not the caller wants its type.
class AnnouncedWalk {
public:
    explicit AnnouncedWalk(const uint8_t* chunk) : chunk_(chunk), walk_(chunk) {}

    bool next(TyRecord& record, const uint8_t*& payload)
    {
        uint32_t offset = 0;
        if (!walk_.next(record, offset))
            return false;
        AnnounceHeaderCapable(record);
        payload = chunk_ + offset;
        return true;
    }

    // The next record of `type`.
    bool next(int type, TyRecord& record, const uint8_t*& payload)
    {
        while (next(record, payload))
            if (record.type == type)
                return true;
        return false;
    }

private:
    const uint8_t* chunk_;
    PayloadWalk walk_;
};

// The recorder type of a verdict of ClassifyChunk.
int VerdictType(int verdict)
{
    switch (verdict) {
    case 1: return kTivoStandalone;
    case 2: return kTivoDTivo;
    case 3: return kTivoSeries2;
    default: return kTivoUndecided;
    }
}

using ChunkVotes = int[BaseSplitter::kAnalysisChunks];

// The type most chunks vote for, a chunk with HD signs voting Series2;
// undecided when no chunk votes or two types tie.
int MajorityType(const ChunkVotes& votes, const bool (&hdSigns)[BaseSplitter::kAnalysisChunks])
{
    int counts[kTivoSeries2 + 1] = {};
    for (int i = 0; i < BaseSplitter::kAnalysisChunks; ++i) {
        int type = hdSigns[i] ? kTivoSeries2 : votes[i];
        if (type != kTivoUndecided)
            ++counts[type];
    }
    int best = kTivoUndecided;
    bool tie = false;
    for (int type = kTivoStandalone; type <= kTivoSeries2; ++type) {
        if (counts[type] == 0)
            continue;
        if (best == kTivoUndecided || counts[type] > counts[best]) {
            best = type;
            tie = false;
        } else if (counts[type] == counts[best]) {
            tie = true;
        }
    }
    return tie ? kTivoUndecided : best;
}

// The vote in chunk order: it ends at the first chunk that confirms the
// latest verdict; without a confirmation the latest verdict stands.
int ConfirmedVote(const ChunkVotes& votes)
{
    int type = kTivoUndecided;
    for (int vote : votes) {
        if (vote == kTivoUndecided)
            continue;
        if (vote == type)
            break;
        type = vote;
    }
    return type;
}

// A short last piece is no chunk: like the main pump, the analysis ends there.
bool ReadChunk(BaseReader& reader, uint8_t* chunk, int64_t& offset)
{
    offset = reader.streamPosition();
    return reader.read(chunk, kChunkSize) == kChunkSize;
}

} // namespace

int BaseSplitter::Analyze(BaseReader* reader)
{
    if (!reader)
        return -1;
    return RunAnalysis(*reader, false);
}

// The same analysis over a connection. Rejected chunks are listed in
// badChunks here too (at their offset in the bytes received), so that the
// list means the same whatever fed the analysis.
int BaseSplitter::AnalyzeConnection(BaseReader& connection) { return RunAnalysis(connection, true); }

int BaseSplitter::RunAnalysis(BaseReader& reader, bool fromConnection)
{
    constexpr size_t kAnalysisBytes = static_cast<size_t>(kAnalysisChunks) * kChunkSize;
    std::unique_ptr<uint8_t[]> ownChunks;
    std::unique_ptr<uint8_t[]>& chunks = lentBuffers ? lentBuffers->analysisChunks : ownChunks;
    if (!chunks)
        chunks = std::make_unique_for_overwrite<uint8_t[]>(kAnalysisBytes);
    int64_t offsets[kAnalysisChunks];
    auto chunkAt = [&chunks](int index) { return chunks.get() + static_cast<size_t>(index) * kChunkSize; };

    // Ten good chunks: rejected ones are listed and replaced by the next,
    // up to a bound.
    int held = 0;
    int rejected = 0;
    while (held < kAnalysisChunks) {
        int64_t offset = 0;
        if (!ReadChunk(reader, chunkAt(held), offset)) {
            // Stopped while waiting for the first chunks: the front end says so.
            if (!engine().runFlag)
                return -1;
            Msg("Sorry... Failed to get the first %d initial chunks...\nHave to have at least that many to start "
                "the analysis phase...\n",
                kAnalysisChunks);
            return -1;
        }
        ++engine().counters.chunksRead;
        if (checkNumRecs(chunkAt(held))) {
            offsets[held++] = offset;
        } else {
            ++engine().counters.chunksBad;
            MsgFrom(1, "Startup: Found a bad chunk in the first Analysis-%d. Skipping until there are %d good ones.\n",
                    kAnalysisChunks, kAnalysisChunks);
            badChunks.push_back(offset);
            if (++rejected == kMaxAnalysisBadChunks) {
                Msg("Sorry... Found %d bad chunks before the first %d good ones...\nThis is no TyStream, or one "
                    "damaged beyond use. Giving up...\n",
                    kMaxAnalysisBadChunks, kAnalysisChunks);
                return -1;
            }
        }
    }
    MsgFrom(1, "Read the first %d chunk's for analysis...\n", kAnalysisChunks);

    // Recorder type: each chunk votes for a layout and the majority of the
    // ten decides, so that one damaged chunk cannot make the choice. A chunk
    // with HD signs votes for the Series2 layout that HD recordings share.
    // Without a majority the signs decide in their order: any HD sign, then
    // the first chunk that confirms the latest verdict.
    int votes[kAnalysisChunks];
    bool hdSigns[kAnalysisChunks];
    int hdChunks = 0;
    for (int i = 0; i < kAnalysisChunks; ++i) {
        hdSigns[i] = !fromConnection && IsHdChunk(chunkAt(i)) != 0; // no HD test on a connection
        hdChunks += hdSigns[i];
        votes[i] = VerdictType(ClassifyChunk(chunkAt(i)));
    }
    int type = MajorityType(votes, hdSigns);
    bool hd = type == kTivoSeries2 && hdChunks > 0;
    if (type == kTivoUndecided) {
        hd = hdChunks > 0;
        type = hd ? kTivoSeries2 : ConfirmedVote(votes);
    }
    tivoType = static_cast<TivoType>(type);
    if (tivoType != kTivoUndecided)
        audioHeaderSize = tivoType == kTivoDTivo ? kAudioHeaderDTivo : kAudioHeaderStandard;
    if (hd)
        Msg("Detected Tivo Type: HDTivo\n");

    if (!hd) {
        switch (tivoType) {
        case kTivoStandalone: Msg("Detected Tivo Type: Standalone -> "); break;
        case kTivoDTivo: Msg("Detected Tivo Type: DTivo\n"); break;
        case kTivoSeries2: Msg("Detected Tivo Type: Series2\n"); break;
        default: Msg("Detected Tivo Type: **Unknown**\n"); break;
        }

        // Television standard.
        if (tivoType == kTivoStandalone || fromConnection) {
            for (int i = 0; i < kAnalysisChunks; ++i) {
                int standard = DetectVideoStandard(chunkAt(i), i > 0);
                if (standard == 0) {
                    if (tivoType == kTivoStandalone)
                        Msg("US\n");
                    engine().palFlag = 0;
                    engine().frameDuration = 3003;
                    break;
                }
                if (standard == 1) {
                    if (tivoType == kTivoStandalone)
                        Msg("UK\n");
                    engine().frameDuration = 3600;
                    engine().palFlag = 1;
                    break;
                }
            }
        }
        if (tivoType == kTivoUndecided)
            ChooseUndecidedAudioHeader(chunks.get());
    }

    // Audio type: the last chunk that is not ignored decides.
    for (int i = 0; i < kAnalysisChunks; ++i) {
        int layerII = 0;
        int ac3 = 0;
        CountAudioHeaders(chunkAt(i), layerII, ac3);
        if (layerII && ac3) {
            Msg("Woah... We saw both LayerII headers and DD5.1 headers. Should never happen...\nIgnoring this "
                "chunk...\n");
            continue;
        }
        audioType = layerII < ac3 ? kAc3 : kLayerII;
    }
    Msg("Detected Audio Stream Type: %s\n", AudioCodingName(audioType));

    // Standalone recorders never carry AC-3: such a recording cannot be
    // read as one.
    if (tivoType == kTivoStandalone && audioType == kAc3) {
        Msg("Aborting... The is no chance of a DD5.1 in standalone mode...\n");
        return -1;
    }

    // Measurements: audio packet size and step, and the first video time stamp.
    for (int i = 0; i < kAnalysisChunks; ++i) {
        standardAudioSize = std::max(standardAudioSize, MeasureAudioSizes(chunkAt(i)));
        uint32_t step = MeasureAudioStep(chunkAt(i));
        if (step != 0 && step < standardAudioDiff)
            standardAudioDiff = step;
        if (firstVidPTS == 0xFFFFFFFFu) {
            uint32_t pts = FindFirstVideoPts(chunkAt(i));
            if (pts != 0) {
                firstVidPTS = pts;
                if (engine().verbosity >= 1) {
                    Msg("***** Setting first Video PTS to: ");
                    PrintTimeLine(pts);
                }
            }
        }
    }

    // Report of the analysis.
    Msg("Final standardAudioSize = %d\n", static_cast<int>(standardAudioSize));
    Msg("Final standardFrameLength = %d\n", static_cast<int>(standardFrameLength));
    Msg("Final standardAudioDiff = %d or ", static_cast<int>(standardAudioDiff));
    PrintTimeLine(standardAudioDiff);
    Msg("First Video PTS: ");
    PrintTimeLine(firstVidPTS);
    if (firstVidPTS == 0xFFFFFFFFu)
        Msg("No video time stamp in the first %d chunks: the first video frame parsed gives it.\n", kAnalysisChunks);

    // The writer needs the stream facts before the first frame reaches it.
    if (factsReceiver)
        factsReceiver->takeStreamFacts(streamFacts());

    // Parse the ten chunks; analysisDone is still 0, so the writer is not
    // asked to multiplex after them.
    for (int i = 0; i < kAnalysisChunks; ++i) {
        curChunkOffset = offsets[i];
        if (ParseChunk(chunkAt(i), kChunkSize) < 0)
            badChunks.push_back(offsets[i]);
    }

    // From here on every parsed chunk lets the writer multiplex.
    Msg(".");
    analysisDone = 1;
    return 0;
}

// A recording of undecided type gets the MPEG audio header form that its
// audio records actually show: the 11-byte DTivo form or the 16-byte one.
void BaseSplitter::ChooseUndecidedAudioHeader(const uint8_t* chunks)
{
    int dtivoHeaders = 0;
    int standardHeaders = 0;
    for (int i = 0; i < kAnalysisChunks; ++i) {
        const uint8_t* chunk = chunks + static_cast<size_t>(i) * kChunkSize;
        PayloadWalk walk(chunk);
        TyRecord record;
        uint32_t offset = 0;
        while (walk.next(record, offset)) {
            if (record.type != kAudioRecord || record.size == 0)
                continue;
            dtivoHeaders += HasLayerIIHeader(chunk + offset, record.size, kAudioHeaderDTivo);
            standardHeaders += HasLayerIIHeader(chunk + offset, record.size, kAudioHeaderStandard);
        }
    }
    audioHeaderSize = dtivoHeaders > standardHeaders ? kAudioHeaderDTivo : kAudioHeaderStandard;
}

int BaseSplitter::IsHdChunk(const uint8_t* chunk)
{
    int hits = 0;
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(record, payload)) {
        uint32_t size = record.payloadLength();
        if (record.type == kHdRecord)
            ++hits;
        if (IsMarker(record))
            ++hits;
        if (record.type != kVideoRecord)
            continue;
        if (record.subtype == kVideoSequence) {
            hdLen = std::min(size, kSmallCaptureSize);
            std::memcpy(hdCapture, payload, hdLen);
            hdOpen = true;
        } else if (record.subtype == kVideoSequenceEnd) {
            if (!hdOpen)
                continue;
            hdOpen = false;
            int64_t at = FindStartCode(hdCapture, hdLen, 0, 0xB3);
            SequenceSize sequence;
            if (at >= 0 && ReadSequenceSize(hdCapture + at, hdLen - static_cast<uint32_t>(at), sequence) &&
                (sequence.horizontal >= 780 || sequence.vertical > 576))
                ++hits;
        } else if (hdOpen && hdLen < kSmallCaptureSize) {
            uint32_t take = std::min(size, kSmallCaptureSize - hdLen);
            std::memcpy(hdCapture + hdLen, payload, take);
            hdLen += take;
        }
    }
    return hits;
}

int BaseSplitter::ClassifyChunk(const uint8_t* chunk)
{
    int video = 0, audio = 0, standalone = 0, markers = 0;
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(record, payload)) {
        uint32_t size = record.payloadLength();
        if (record.type == kVideoRecord) {
            int subtype = record.subtype;
            if ((subtype == kVideoSequence || subtype == kVideoFrameStartA || subtype == kVideoFrameStartB) &&
                size != 16 &&
                FindStartCode(payload, size, 0, 0xE0) >= 0)
                ++video;
        } else if (record.type == kAudioRecord) {
            int subtype = record.subtype;
            if ((subtype == kAudioPacketStart || subtype == kAudioPacketStartB) && size != 16 &&
                HasAudioPesStart(payload, size))
                ++audio;
            if (subtype == kAudioPacketStart && size == 16 && record.bytes[12] && record.bytes[13] && record.bytes[14] &&
                record.bytes[15])
                ++standalone;
        } else if (IsMarker(record)) {
            ++markers;
            ++video;
        }
    }
    if (markers > 0)
        return 3;
    if (video >= 3 && audio >= 3)
        return 3;
    if (video < 3 && audio >= 3)
        return 2;
    if (standalone >= 3)
        return 1;
    return 0;
}

int BaseSplitter::DetectVideoStandard(const uint8_t* chunk, bool continuing)
{
    if (!continuing) {
        standardLen = 0;
        standardOpen = false;
    }
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(kVideoRecord, record, payload)) {
        uint32_t size = record.payloadLength();
        if (record.subtype == kVideoSequence && !standardOpen) {
            standardOpen = true;
            standardLen = std::min(size, kSmallCaptureSize);
            std::memcpy(standardCapture, payload, standardLen);
            continue;
        }
        if (!standardOpen)
            continue;
        if (record.subtype == kVideoPesHeader) {
            // The sequence header must start within the first (record size - 4)
            // captured bytes.
            standardOpen = false;
            uint32_t window = size > 4 ? std::min(size - 4, standardLen) : 0;
            int64_t at = FindStartCode(standardCapture, window, 0, 0xB3);
            int code = at >= 0 ? FrameRateCode(standardCapture + at, static_cast<int>(standardLen - at)) : -1;
            standardLen = 0;
            if (code == 3)
                return 1;
            if (code == 4)
                return 0;
            return -1;
        }
        uint32_t take = std::min(size, kSmallCaptureSize - standardLen);
        std::memcpy(standardCapture + standardLen, payload, take);
        standardLen += take;
    }
    return -1;
}

void BaseSplitter::CountAudioHeaders(const uint8_t* chunk, int& layerIICount, int& ac3Count)
{
    layerIICount = 0;
    ac3Count = 0;
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(kAudioRecord, record, payload)) {
        if (HasLayerIIHeader(payload, record.size, static_cast<uint32_t>(audioHeaderSize))) {
            ++layerIICount;
            MsgAt(2, "??? Found a LayerII packet!\n");
        }
        if (HasAc3Header(payload, record.size)) {
            ++ac3Count;
            MsgAt(2, "??? Found a Dolby5.1 packet!\n");
        }
    }
}

uint32_t BaseSplitter::MeasureAudioSizes(const uint8_t* chunk)
{
    uint32_t largest = 0;
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(kAudioRecord, record, payload)) {
        uint32_t size = record.size;
        if (tivoType == kTivoStandalone) {
            largest = std::max(largest, size + 16);
            if (size <= 16)
                continue;
            for (uint32_t i = 0; i <= 4 && i + 2 <= size; ++i) {
                if (!IsLayerIISync(payload + i, size - i))
                    continue;
                int bitRate = 0, sampleRate = 0;
                unsigned length = LayerIIFrameLength(payload + i, size - i, &bitRate, &sampleRate, true);
                standardFrameLength = std::max(standardFrameLength, static_cast<uint32_t>(length));
                break;
            }
        } else {
            largest = std::max(largest, size);
            uint32_t pes = 0, sync = 0;
            if (FindAudioFrame(payload, size, pes, sync) == 2) {
                unsigned length = AudioFrameLength(audioType, payload + sync, size - sync);
                standardFrameLength = std::max(standardFrameLength, static_cast<uint32_t>(length));
            }
        }
    }
    return largest;
}

uint32_t BaseSplitter::MeasureAudioStep(const uint8_t* chunk)
{
    uint32_t previous = 0;
    uint32_t best = 11520;
    int hits = 0;
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(kAudioRecord, record, payload)) {
        uint32_t size = record.size;
        uint32_t pts = previous; // a record without a header repeats the previous one
        if (tivoType == kTivoStandalone) {
            if (size == 16) {
                int at = FindAudioPes(payload, static_cast<int>(size));
                if (at >= 0)
                    pts = PesPts(payload + at, size - static_cast<uint32_t>(at));
            }
        } else {
            uint32_t pes = 0, sync = 0;
            if (FindAudioFrame(payload, size, pes, sync) == 2)
                pts = AudioPesPts(payload + pes, size - pes);
        }
        if (previous != 0) {
            uint32_t diff = splitter::WholeMs(pts) - splitter::WholeMs(previous);
            if (diff != 0) {
                if (diff < best) {
                    best = diff;
                    hits = 1;
                } else if (diff == best) {
                    ++hits;
                }
            }
        }
        previous = pts;
    }
    return hits >= 3 ? best : 0;
}

uint32_t BaseSplitter::FindFirstVideoPts(const uint8_t* chunk)
{
    AnnouncedWalk walk(chunk);
    TyRecord record;
    const uint8_t* payload = nullptr;
    while (walk.next(kVideoRecord, record, payload)) {
        uint32_t size = record.payloadLength();
        if (!firstPtsOpen) {
            if (record.subtype != kVideoSequence)
                continue;
            firstPtsLen = std::min(size, kSmallCaptureSize);
            std::memcpy(firstPtsCapture.get(), payload, firstPtsLen);
            firstPtsOpen = true;
            MsgFrom(1, "We found the SEQ header start!\n");
            continue;
        }
        if (record.subtype == kVideoFrameStartA || record.subtype == kVideoFrameStartB) {
            const uint8_t* captured = firstPtsCapture.get();
            if (FindStartCode(captured, firstPtsLen, 0, 0xB3) < 0) {
                firstPtsOpen = false; // no sequence header: search on
                firstPtsLen = 0;
                continue;
            }
            int64_t pes = FindStartCode(captured, firstPtsLen, 0, 0xE0);
            if (pes < 0)
                continue; // the PES header may still come
            firstPtsOpen = false;
            uint32_t pts = PesPts(captured + pes, firstPtsLen - static_cast<uint32_t>(pes));
            firstPtsLen = 0;
            if (pts != 0)
                return pts;
            continue;
        }
        uint32_t take = std::min(size, kFirstPtsCaptureSize - firstPtsLen);
        std::memcpy(firstPtsCapture.get() + firstPtsLen, payload, take);
        firstPtsLen += take;
    }
    return 0;
}

} // namespace vexlin
