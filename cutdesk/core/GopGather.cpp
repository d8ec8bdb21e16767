// Gathering the GOP of a key frame from the source recording: a small chunk
// walker over the TyStream records (or a pack walk over a program stream)
// that rebuilds whole coded pictures from the key record's source offset on,
// read through the engine's readers.
#include "cutdesk/core/GopGather.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/readers/InputSelect.h"
#include "engine/splitter/BaseSplitter.h"
#include "engine/splitter/VobSplitter.h"
#include "engine/ty/TyFormat.h"

namespace vexlin::cutdesk {

namespace {

constexpr const char* kNotEnoughData = "We could not read enough data from the file for a frame accurate process...";
constexpr const char* kTmfRefused = "And then there were none!. TMF files not supported yet!\n";
constexpr const char* kTyOpenFailed =
    "Error! Could't open the source TyFile '%s'\r\n\r\n   Either you have deleted the .TY file\r\n   or you have "
    "moved it since the key was made.\r\n\r\nPlease rebuild the keyfile and try again.";
constexpr const char* kVobOpenFailed =
    "Error! Could't open the source VOB/MPG file '%s'\r\n\r\n   Either you have deleted the .VOB/.MPG file\r\n   "
    "or you have moved it since the key was made.\r\n\r\nPlease rebuild the keyfile and try again.";

constexpr size_t kAssemblySize = 2097152;   // one picture being assembled from records
constexpr size_t kStagingSize = 262144;     // program stream bytes not yet cut into packs
constexpr size_t kVideoBufferSize = 2097152; // program stream video not yet cut into pictures
constexpr int kBlockSize = 131072;
constexpr uint32_t kSecondPictureStep = 12012;
constexpr int kDetectChunks = 9;

std::string WithPath(const char* format, const std::string& path)
{
    const int length = std::snprintf(nullptr, 0, format, path.c_str());
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, path.c_str());
    text.resize(static_cast<size_t>(length));
    return text;
}

bool IsBadChunk(const std::vector<uint32_t>& bad, int64_t offset)
{
    const int64_t number = offset / kChunkSize;
    return std::find(bad.begin(), bad.end(), static_cast<uint32_t>(number)) != bad.end() && number <= 0xFFFFFFFFll;
}

// The source as the front ends open an input: the tar reader for a .tmf.
// Standard input ("-") is no source to go back to.
std::unique_ptr<FileReader> OpenSource(const std::string& path)
{
    if (path.empty() || path == "-")
        return nullptr;
    std::unique_ptr<FileReader> reader = MakeInputReader(path.c_str());
    if (!reader || reader->open(path.c_str(), "rb") != 1)
        return nullptr;
    return reader;
}

// Reads `length` bytes at `position` of the source (a logical position of a
// tar container); the count read, less when the recording ends there.
int ReadAt(FileReader& reader, int64_t position, uint8_t* into, int length, GatherTrace* trace)
{
    if (trace)
        trace->chunks.push_back(position);
    // No position (a key record's all-ones "unknown"), or one past the end
    // of a tar container's media, where its reader stands at the container's
    // first header.
    if (position < 0 || reader.seek(position) < 0 || reader.tell() != position)
        return 0;
    int count = reader.read(into, length);
    return count < 0 ? 0 : count;
}

SourceKind KindOfSource(const KeyFile& keys)
{
    if (keys.sourceKind() != SourceKind::Unknown)
        return keys.sourceKind();
    // No kind recorded: tell it as the front ends do, by the name and the
    // first bytes.
    const std::string& path = keys.sourcePath();
    if (IsTmfPath(path.c_str()))
        return SourceKind::TMF;
    std::unique_ptr<FileReader> reader = OpenSource(path);
    uint8_t start[4] = {};
    if (reader && reader->read(start, 4) == 4 && start[0] == 0 && start[1] == 0 && start[2] == 1 && start[3] == 0xBA)
        return SourceKind::VOB;
    return SourceKind::TY;
}

int PictureStartOffset(const GopPicture& picture)
{
    int at = FindPictureStart(picture.data.data(), static_cast<int>(picture.data.size()));
    return at < 0 ? 0 : at;
}

// ---------------------------------------------------------------------------
// TyStream sources.

class TyGathering {
public:
    TyGathering(const KeyFile& keys, const KeyRecordHeader& key, const std::vector<uint8_t>& keyPicture, int tivoType,
                GopList* list, GatherTrace* trace)
        : keys_(keys), key_(key), keyPicture_(keyPicture), series2_(tivoType == kTivoSeries2), list_(list), handOn_(list), trace_(trace)
    {
    }

    GatherResult run(FileReader& reader);

private:
    void videoRecord(const TyRecord& record, const uint8_t* payload);
    void append(const uint8_t* payload, uint32_t size);
    void flushSeries2();
    // 1 when the GOP is whole, 0 to read on, -1 when the key picture cannot
    // be among what is left to read.
    int completionTest();

    const KeyFile& keys_;
    const KeyRecordHeader& key_;
    const std::vector<uint8_t>& keyPicture_; // the key record's data: the picture from its start code
    bool series2_;
    GopList* list_;
    PictureHandOn handOn_;
    GatherTrace* trace_;

    std::unique_ptr<uint8_t[]> assembly_{new uint8_t[kAssemblySize]};
    uint32_t length_ = 0;
    uint32_t pts_ = 0;
    bool ptsFromNextHeader_ = false;
    bool inSync_ = false;
    bool matched_ = false;
    // Pictures that begin in the first chunk read: only they can be the key
    // picture, so the GOPs dropped for not matching it are at most these.
    int candidates_ = 0;
    int dropped_ = 0;
};

GatherResult TyGathering::run(FileReader& reader)
{
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunkSize]);
    const std::vector<uint32_t>& bad = keys_.badChunks();
    int64_t offset = static_cast<int64_t>(key_.offset);
    bool first = true;
    for (;;) {
        while (IsBadChunk(bad, offset))
            offset += kChunkSize;
        if (ReadAt(reader, offset, chunk.get(), kChunkSize, trace_) < kChunkSize)
            return GatherResult::NotEnoughData;
        PayloadWalk walk(chunk.get());
        TyRecord record;
        uint32_t at = 0;
        while (walk.next(record, at)) {
            if (record.type != kVideoRecord)
                continue;
            if (first && (record.subtype == kVideoSequence ||
                          (series2_ ? record.subtype == kVideoFrameStartA || record.subtype == kVideoFrameStartB
                                    : record.subtype == kVideoPesHeader)))
                ++candidates_;
            videoRecord(record, chunk.get() + at);
        }
        first = false;
        const int verdict = completionTest();
        if (verdict > 0)
            return GatherResult::Ok;
        if (verdict < 0)
            return GatherResult::NotEnoughData;
        offset += kChunkSize;
    }
}

void TyGathering::videoRecord(const TyRecord& record, const uint8_t* payload)
{
    const uint32_t size = record.size;
    const int subtype = record.subtype;
    if (!inSync_) {
        if (subtype != kVideoSequence)
            return;
        inSync_ = true;
    }
    if (series2_) {
        if ((subtype == kVideoSequence || subtype == kVideoFrameStartA || subtype == kVideoFrameStartB) && length_ > 0)
            flushSeries2();
        append(payload, size);
        return;
    }
    if (subtype == kVideoSequence) {
        if (length_ > 0)
            handOn_.flushPicture(assembly_.get(), length_, pts_);
        length_ = 0;
        append(payload, size);
        ptsFromNextHeader_ = true;
    } else if (subtype == kVideoPesHeader && size == 16) {
        if (ptsFromNextHeader_) {
            ptsFromNextHeader_ = false;
            pts_ = PesPts(payload, size);
        } else if (length_ > 0) {
            handOn_.flushPicture(assembly_.get(), length_, pts_);
            pts_ = PesPts(payload, size);
            length_ = 0;
        }
    } else {
        append(payload, size);
    }
}

void TyGathering::append(const uint8_t* payload, uint32_t size)
{
    // A record that would overflow the picture (damage) is left out; the
    // picture then fails the key record's length test if it is the key.
    if (size > kAssemblySize - length_)
        return;
    std::memcpy(assembly_.get() + length_, payload, size);
    length_ += size;
}

void TyGathering::flushSeries2()
{
    const uint8_t* bytes = assembly_.get();
    const int64_t pes = FindStartCode(bytes, length_, 0, 0xE0);
    if (pes < 0) {
        std::fputs("\nWARNING: Encountered a damaged SeriesII Video Frame!\n", stdout);
        std::fflush(stdout);
        length_ = 0;
        return;
    }
    const uint32_t a = static_cast<uint32_t>(pes);
    const uint32_t pts = PesPts(bytes + a, length_ - a);
    // The embedded PES header is 9 + its header data length bytes, as the
    // demultiplexer takes it out, so that the picture is the one the key
    // file holds.
    uint32_t header = static_cast<uint32_t>(PesHeaderLength(bytes + a, static_cast<int>(length_ - a)));
    if (header == 0)
        header = 16;
    header = std::min(header, length_ - a);
    std::vector<uint8_t> picture;
    picture.reserve(length_ - header);
    picture.insert(picture.end(), bytes, bytes + a);
    picture.insert(picture.end(), bytes + a + header, bytes + length_);
    handOn_.flushPicture(picture.data(), picture.size(), pts);
    length_ = 0;
}

int TyGathering::completionTest()
{
    // A chunk may hold several small GOPs: after dropping one the rest of
    // the list is tested again before the next chunk is read.
    for (;;) {
        int pictures = 0;
        bool droppedOne = false;
        for (size_t i = 0; i < list_->size(); ++i) {
            if ((*list_)[i].type != kFrameI)
                continue;
            if (++pictures != 2 || matched_)
                continue;
            // The key record holds the key picture itself: an earlier I
            // picture of the same length (a still scene) is no match.
            const GopPicture& head = list_->front();
            const size_t start = static_cast<size_t>(PictureStartOffset(head));
            const size_t length = head.data.size() - start;
            if (length == key_.length && keyPicture_.size() == length &&
                std::equal(keyPicture_.begin(), keyPicture_.end(), head.data.begin() + static_cast<std::ptrdiff_t>(start))) {
                matched_ = true;
                continue;
            }
            // The list began with an earlier GOP: from the next I picture on.
            list_->erase(list_->begin(), list_->begin() + static_cast<std::ptrdiff_t>(i));
            if (++dropped_ >= candidates_)
                return -1;
            droppedOne = true;
            break;
        }
        if (!droppedOne)
            return pictures >= 3 ? 1 : 0;
    }
}

GatherResult GatherFromTyStream(KeyFile& keys, const KeyRecordHeader& key, const std::vector<uint8_t>& keyPicture,
                                int* tivoType, GopList* list, GatherTrace* trace)
{
    std::unique_ptr<FileReader> reader = OpenSource(keys.sourcePath());
    if (!reader)
        return GatherResult::SourceMissing;
    if (*tivoType == kTivoUndecided)
        detectTivoType(keys, tivoType);
    TyGathering gathering(keys, key, keyPicture, *tivoType, list, trace);
    GatherResult result = gathering.run(*reader);
    if (result != GatherResult::Ok)
        list->clear();
    return result;
}

// ---------------------------------------------------------------------------
// Program stream sources.

class ProgramStreamGathering {
public:
    explicit ProgramStreamGathering(GopList* list) : list_(list) {}

    // True when a GOP is whole; false at the end of the input or on damage
    // the buffers cannot hold.
    GatherResult run(FileReader& reader, int64_t offset, GatherTrace* trace);

private:
    // Processes every whole pack of the staging buffer; false on damage.
    bool cutPacks();
    bool pack(const uint8_t* bytes, size_t length);
    bool extract();
    void entry(const uint8_t* bytes, size_t length);
    int64_t packStart(size_t from) const;

    GopList* list_;
    std::vector<uint8_t> staging_ = std::vector<uint8_t>(kStagingSize);
    size_t staged_ = 0;
    std::vector<uint8_t> video_ = std::vector<uint8_t>(kVideoBufferSize);
    size_t videoLength_ = 0;
    int state_ = 0;
};

GatherResult ProgramStreamGathering::run(FileReader& reader, int64_t offset, GatherTrace* trace)
{
    std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockSize]);
    if (trace)
        trace->chunks.push_back(offset);
    if (offset < 0 || reader.seek(offset) < 0 || reader.tell() != offset)
        return GatherResult::NotEnoughData;
    int64_t position = offset;
    for (;;) {
        const int count = reader.read(block.get(), kBlockSize);
        if (count <= 0)
            return GatherResult::NotEnoughData;
        if (trace && position != offset)
            trace->chunks.push_back(position);
        position += count;
        if (IsZeroBlock(block.get(), count))
            continue;
        if (static_cast<size_t>(count) > staging_.size() - staged_)
            return GatherResult::NotEnoughData; // no two pack headers in the staging buffer
        std::memcpy(staging_.data() + staged_, block.get(), static_cast<size_t>(count));
        staged_ += static_cast<size_t>(count);
        if (!cutPacks())
            return GatherResult::NotEnoughData;
        if (state_ == 4)
            return GatherResult::Ok;
    }
}

int64_t ProgramStreamGathering::packStart(size_t from) const
{
    for (int64_t at = FindStartCode(staging_.data(), staged_, from, 0xBA); at >= 0;
         at = FindStartCode(staging_.data(), staged_, static_cast<size_t>(at) + 1, 0xBA))
        if (IsRealPack(staging_.data(), static_cast<size_t>(at), staged_))
            return at;
    return -1;
}

bool ProgramStreamGathering::cutPacks()
{
    int64_t start = packStart(0);
    if (start < 0) {
        // Keep what could still become a pack header.
        const size_t keep = std::min<size_t>(staged_, 32);
        std::memmove(staging_.data(), staging_.data() + staged_ - keep, keep);
        staged_ = keep;
        return true;
    }
    for (;;) {
        const int64_t next = packStart(static_cast<size_t>(start) + 4);
        if (next < 0)
            break;
        if (!pack(staging_.data() + start, static_cast<size_t>(next - start)))
            return false;
        start = next;
        if (state_ == 4)
            return true;
    }
    std::memmove(staging_.data(), staging_.data() + start, staged_ - static_cast<size_t>(start));
    staged_ -= static_cast<size_t>(start);
    return true;
}

bool ProgramStreamGathering::pack(const uint8_t* bytes, size_t length)
{
    size_t i = 14;
    while (i + 6 <= length && state_ != 4) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) {
            ++i;
            continue;
        }
        const uint8_t code = bytes[i + 3];
        const size_t packetLength = (size_t{bytes[i + 4]} << 8 | bytes[i + 5]) + 6;
        if (code == 0xBF || code == 0xC0 || code == 0xBD) {
            i += packetLength;
        } else if (code == 0xE0) {
            if (i + 9 <= length) {
                const size_t headerData = bytes[i + 8];
                const size_t payload = i + 9 + headerData;
                const size_t end = std::min(i + packetLength, length);
                if (payload < end) {
                    const size_t size = end - payload;
                    if (size > video_.size() - videoLength_)
                        return false; // a picture larger than the video buffer
                    std::memcpy(video_.data() + videoLength_, bytes + payload, size);
                    videoLength_ += size;
                    extract();
                }
            }
            i += packetLength;
        } else {
            ++i;
        }
    }
    return true;
}

bool IsPictureOrSequence(uint8_t code) { return code == 0x00 || code == 0xB3; }
bool IsPictureSequenceOrGop(uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB8; }

bool ProgramStreamGathering::extract()
{
    while (state_ != 4) {
        const uint8_t* bytes = video_.data();
        const int64_t m = FindStartCodeIf(bytes, videoLength_, 0, IsPictureOrSequence);
        if (m < 0)
            return false;
        // A picture ends at the next picture, sequence or GOP header after
        // its own picture start code, so that small pictures stay apart.
        const int64_t picture = FindStartCode(bytes, videoLength_, static_cast<size_t>(m), 0x00);
        if (picture < 0)
            return false;
        const int64_t end = FindStartCodeIf(bytes, videoLength_, static_cast<size_t>(picture) + 4, IsPictureSequenceOrGop);
        if (end < 0)
            return false;
        entry(bytes + m, static_cast<size_t>(end - m));
        std::memmove(video_.data(), video_.data() + end, videoLength_ - static_cast<size_t>(end));
        videoLength_ -= static_cast<size_t>(end);
    }
    return true;
}

void ProgramStreamGathering::entry(const uint8_t* bytes, size_t length)
{
    const int type = FrameTypeOf(bytes, length);
    bool keep = false;
    switch (state_) {
    case 0:
        if (type == kFrameI) {
            keep = true;
            state_ = 1;
        }
        break;
    case 1:
        if (type == kFrameI) {
            keep = true;
            state_ = 3;
        } else if (type == kFrameP) {
            keep = true;
            state_ = 2;
        }
        break;
    case 2:
        keep = true;
        if (type == kFrameI)
            state_ = 3;
        break;
    case 3:
        if (type == kFrameB)
            keep = true;
        else
            state_ = 4;
        break;
    default: break;
    }
    if (!keep)
        return;
    GopPicture picture;
    picture.data.assign(bytes, bytes + length);
    picture.pts = 101; // the decoder orders the pictures; no stamp is needed
    picture.type = type;
    list_->push_back(std::move(picture));
}

GatherResult GatherFromProgramStream(KeyFile& keys, const KeyRecordHeader& key, GopList* list, GatherTrace* trace)
{
    std::unique_ptr<FileReader> reader = OpenSource(keys.sourcePath());
    if (!reader)
        return GatherResult::SourceMissing;
    ProgramStreamGathering gathering(list);
    GatherResult result = gathering.run(*reader, static_cast<int64_t>(key.offset), trace);
    if (result != GatherResult::Ok)
        list->clear();
    return result;
}

} // namespace

// ---------------------------------------------------------------------------

void PictureHandOn::flushPicture(const uint8_t* bytes, size_t length, uint32_t pts)
{
    // Where the picture start codes are, the first ten at most.
    int64_t starts[10];
    int count = 0;
    for (int64_t at = FindStartCode(bytes, length, 0, 0x00); at >= 0 && count < 10;
         at = FindStartCode(bytes, length, static_cast<size_t>(at) + 1, 0x00))
        starts[count++] = at;
    GopPicture whole;
    whole.pts = pts;
    if (count == 2) {
        const size_t split = static_cast<size_t>(starts[1]);
        whole.data.assign(bytes, bytes + split);
        GopPicture second;
        second.data.assign(bytes + split, bytes + length);
        second.pts = pts + kSecondPictureStep;
        handOn(std::move(whole));
        handOn(std::move(second));
        return;
    }
    whole.data.assign(bytes, bytes + length);
    handOn(std::move(whole));
}

void PictureHandOn::handOn(GopPicture entry)
{
    const int64_t prefix = FindStartCodePrefix(entry.data.data(), entry.data.size(), 0);
    const size_t k = prefix < 0 ? 0 : static_cast<size_t>(prefix);
    if (!holding_) {
        entry.data.erase(entry.data.begin(), entry.data.begin() + static_cast<std::ptrdiff_t>(k));
        held_ = std::move(entry);
        holding_ = true;
        return;
    }
    if (k > 3) {
        std::printf("\n\nWARNING: Found a video skip that is > 3 @ %d\n", static_cast<int>(k));
        std::fflush(stdout);
    }
    // The bytes before the first start code are the held-back picture's end.
    held_.data.insert(held_.data.end(), entry.data.begin(), entry.data.begin() + static_cast<std::ptrdiff_t>(k));
    entry.data.erase(entry.data.begin(), entry.data.begin() + static_cast<std::ptrdiff_t>(k));
    held_.type = FrameTypeOf(held_.data.data(), held_.data.size());
    list_->push_back(std::move(held_));
    held_ = std::move(entry);
}

void trimGopList(GopList* list)
{
    if (list->empty())
        return;
    const uint32_t keyPts = list->front().pts;
    size_t after = 1;
    while (after < list->size() && (*list)[after].pts < keyPts)
        ++after;
    list->erase(list->begin() + 1, list->begin() + static_cast<std::ptrdiff_t>(after));
    size_t next = 1;
    while (next < list->size() && (*list)[next].type != kFrameI)
        ++next;
    if (next >= list->size())
        return;
    size_t end = next + 1;
    while (end < list->size() && (*list)[end].type == kFrameB)
        ++end;
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(end), list->end());
}

void detectTivoType(const KeyFile& keys, int* tivoType)
{
    if (*tivoType != kTivoUndecided)
        return;
    std::unique_ptr<FileReader> reader = OpenSource(keys.sourcePath());
    if (!reader)
        return;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunkSize]);
    // One pass over the chunks 1 to 9 without the bad ones, to the first
    // that `decides` (or a short read): its type, or -1.
    auto pass = [&](const std::function<int(const uint8_t*)>& decides) {
        for (int number = 1; number <= kDetectChunks; ++number) {
            const int64_t offset = int64_t{number} * kChunkSize;
            if (IsBadChunk(keys.badChunks(), offset))
                continue;
            if (ReadAt(*reader, offset, chunk.get(), kChunkSize, nullptr) < kChunkSize)
                break;
            const int type = decides(chunk.get());
            if (type != kTivoUndecided)
                return type;
        }
        return static_cast<int>(kTivoUndecided);
    };
    // The engine's chunk type tests; the HD test's capture runs on from
    // chunk to chunk as in the analysis.
    BaseSplitter tests;
    int type = pass([&](const uint8_t* bytes) { return tests.IsHdChunk(bytes) != 0 ? kTivoSeries2 : kTivoUndecided; });
    if (type == kTivoUndecided)
        type = pass([&](const uint8_t* bytes) { return tests.ClassifyChunk(bytes) - 1; });
    *tivoType = type;
}

std::string GatherMessage(GatherResult result, const KeyFile& keys)
{
    switch (result) {
    case GatherResult::Ok: return {};
    case GatherResult::SourceMissing:
        return WithPath(KindOfSource(keys) == SourceKind::VOB ? kVobOpenFailed : kTyOpenFailed, keys.sourcePath());
    case GatherResult::NotEnoughData: return kNotEnoughData;
    case GatherResult::Unsupported: return kTmfRefused;
    }
    return {};
}

std::vector<std::string> GatherMessages(GatherResult result, const KeyFile& keys)
{
    switch (result) {
    case GatherResult::Ok: return {};
    case GatherResult::SourceMissing: return {GatherMessage(result, keys), kNotEnoughData};
    case GatherResult::NotEnoughData: return {kNotEnoughData};
    case GatherResult::Unsupported: return {kTmfRefused};
    }
    return {};
}

GatherResult gatherGop(KeyFile& keys, int n, int* tivoType, GopList* list)
{
    return gatherGop(keys, n, tivoType, list, nullptr);
}

GatherResult gatherGop(KeyFile& keys, int n, int* tivoType, GopList* list, GatherTrace* trace)
{
    list->clear();
    KeyRecordHeader key;
    std::vector<uint8_t> data;
    if (n < 0 || !keys.fetchKeyRecord(n, &key, &data))
        return GatherResult::NotEnoughData;
    switch (KindOfSource(keys)) {
    case SourceKind::VOB: return GatherFromProgramStream(keys, key, list, trace);
    case SourceKind::TY:
    case SourceKind::TMF: return GatherFromTyStream(keys, key, data, tivoType, list, trace);
    case SourceKind::Unknown: break;
    }
    return GatherResult::Unsupported;
}

} // namespace vexlin::cutdesk
