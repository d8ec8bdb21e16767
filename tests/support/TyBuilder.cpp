// The recording builder: damage, the file written (.ty or .tmf), the ground
// truth report and the recording cache.
#include "tests/support/TyBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "tests/support/BuilderInternal.h"

#ifndef VEXLIN_CLIP_DIR
// The fallback is relative to the working directory; a build that defines the macro itself takes
// precedence, and so with the recordings directory below.
#define VEXLIN_CLIP_DIR "clips"
#endif
#ifndef VEXLIN_RECORDING_DIR
#define VEXLIN_RECORDING_DIR "recordings"
#endif

namespace vexlin::test {

using detail::ChunkPacker;
using detail::kChunkBytes;
using detail::Timeline;

namespace {

// One table serves both directions, LayoutName and ParseLayout, so the two cannot disagree. A new
// layout needs a row here and an entry in AllLayouts. The names also go into the cache keys and
// file names, so changing one makes CachedRecording build that layout again.
struct LayoutNameEntry {
    Layout layout;
    const char* name;
};
const LayoutNameEntry kLayoutNames[] = {
    {Layout::kStandalone, "standalone"}, {Layout::kStandaloneUk, "standalone-uk"}, {Layout::kDTivo, "dtivo"},
    {Layout::kSeries2, "series2"},       {Layout::kHd, "hd"},
};

// One chunk of the file as written.
struct FileEntry {
    int logical;
    ChunkFault fault;
};

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The chunks of the file in the order written, with their faults.
bool PlanFile(const BuildOptions& o, int built, std::vector<FileEntry>* order, std::string* error) {
    // Chunk numbers are checked against the count of built chunks before they are used, because
    // position() and the per-chunk vectors in Build index by them. A negative resize chunk means
    // no resize and skips the check.
    auto check = [&](const std::vector<int>& list, const char* what) {
        for (int c : list) {
            if (c < 0 || c >= built) {
                *error = std::string(what) + " chunk " + std::to_string(c) + " is not one of the recording's " +
                         std::to_string(built) + " chunks";
                return false;
            }
        }
        return true;
    };
    if (!check(o.duplicateChunks, "duplicated") || !check(o.outOfOrderChunks, "out-of-order") ||
        !check(o.zeroCountChunks, "rejected") || !check(o.oversizeChunks, "rejected") ||
        !check(o.noiseChunks, "noise") ||
        (o.resizeRecord.chunk >= 0 && !check({o.resizeRecord.chunk}, "resized")))
        return false;
    order->clear();
    for (int c = 0; c < built; ++c) {
        ChunkFault fault = ChunkFault::kNone;
        // An entry holds one fault, so a chunk named in several lists takes the first match: zero
        // count, then oversize, then noise, then resized.
        if (Contains(o.zeroCountChunks, c)) fault = ChunkFault::kZeroCount;
        else if (Contains(o.oversizeChunks, c)) fault = ChunkFault::kOversize;
        else if (Contains(o.noiseChunks, c)) fault = ChunkFault::kNoise;
        else if (c == o.resizeRecord.chunk) fault = ChunkFault::kResized;
        order->push_back({c, fault});
    }
    // Finds where a chunk lies now, since earlier moves and insertions shift the entries.
    // Duplicates are passed over, so the answer is the chunk's first-hand copy even after a
    // duplicate of it has been placed.
    auto position = [&](int logical) {
        for (size_t i = 0; i < order->size(); ++i) {
            if ((*order)[i].logical == logical && (*order)[i].fault != ChunkFault::kDuplicate) return (long)i;
        }
        return -1L;
    };
    if (!o.outOfOrderChunks.empty() && o.outOfOrderShift == 0) {
        *error = "an out-of-order chunk must move by at least one chunk";
        return false;
    }
    for (int c : o.outOfOrderChunks) {
        int target = c + o.outOfOrderShift;
        if (target < 0 || target >= built) {
            *error = "out-of-order chunk " + std::to_string(c) + " has no chunk " +
                     std::to_string(o.outOfOrderShift) + " away to move to";
            return false;
        }
        long from = position(c);
        FileEntry entry = (*order)[from];
        // A chunk that is already damaged keeps that fault when it moves, so Damage still applies
        // it; either way the report counts the chunk as lost.
        if (entry.fault == ChunkFault::kNone) entry.fault = ChunkFault::kOutOfOrder;
        // The entry is taken out before the target is looked up, because the removal shifts what
        // follows it. With chunks 0 to 4, moving chunk 1 by 2 leaves 0 2 3 4, finds target 3 at
        // index 2 and inserts at 3, giving 0 2 3 1 4. Moving chunk 3 by -1 gives 0 1 3 2 4.
        order->erase(order->begin() + from);
        // Later: right after the target chunk; earlier: right before it.
        long at = position(target) + (o.outOfOrderShift > 0 ? 1 : 0);
        order->insert(order->begin() + at, entry);
    }
    for (int c : o.duplicateChunks) {
        // The gap counts entries in the order reached so far, moves included. For chunk 2 of 0 to
        // 4 with a gap of 1 the copy goes in at index 4, giving 0 1 2 3 2 4. An index equal to the
        // size is allowed and appends the copy.
        long at = position(c) + 1 + o.duplicateGap;
        if (o.duplicateGap < 0 || at > (long)order->size()) {
            *error = "the duplicate of chunk " + std::to_string(c) + " would lie past the end";
            return false;
        }
        order->insert(order->begin() + at, FileEntry{c, ChunkFault::kDuplicate});
    }
    if (o.chunksStart) order->insert(order->begin(), FileEntry{-1, ChunkFault::kChunksStart});
    // Truncation comes after the moves and copies because they decide which entry is last. The
    // length itself is applied by entryLength in Build; Damage changes no bytes for this fault.
    if (o.truncateTail != 0) {
        if (o.truncateTail < 0 || o.truncateTail >= kChunkBytes) {
            *error = "the truncated tail must keep between 1 and 131071 bytes of the last chunk";
            return false;
        }
        order->back().fault = ChunkFault::kTruncated;
    }
    return true;
}

// Stores the low 20 bits of the size, most significant first, and keeps the low nibble of byte 2,
// which is the subtype. A size of 0x12345 gives bytes 0x12, 0x34 and 0x5 in the high nibble of the
// third.
void PutSize(uint8_t* r, uint32_t size) {
    r[0] = (uint8_t)(size >> 12);
    r[1] = (uint8_t)(size >> 4);
    r[2] = (uint8_t)((size << 4) | (r[2] & 0x0F));
}

// Random bytes under a table that passes validation: the chunk keeps its
// record count and sequence value; records get types the demultiplexer acts
// on, random subtypes and sizes that fit. Seeded by the chunk number, so a
// build is repeatable.
void FillWithNoise(std::vector<uint8_t>& chunk, int logical) {
    // The generator's raw output is used without a distribution class. The standard fixes the
    // output of mt19937 but not that of the distributions, so the same chunk number gives the same
    // bytes with every standard library.
    std::mt19937 random(0x7E5u + (uint32_t)logical);
    int count = chunk[0] + 256 * chunk[1];
    // The sequence value sits in the last record's bytes 10 to 12, which the random fill
    // overwrites, so it is saved here and put back at the end.
    uint8_t sequence[3] = {chunk[4 + 16 * (count - 1) + 10], chunk[4 + 16 * (count - 1) + 11],
                           chunk[4 + 16 * (count - 1) + 12]};
    for (size_t i = 4; i < chunk.size(); ++i) chunk[i] = (uint8_t)random();
    static const uint8_t kTypes[] = {0xE0, 0xC0, 0x0E, 0x20, 0x03};
    // The payload bytes left after the 4-byte chunk header and the record table. Each record takes
    // its share from this, so the sizes can never add up to more than the chunk holds.
    uint32_t room = (uint32_t)(kChunkBytes - 4 - 16 * count);
    for (int i = 0; i < count; ++i) {
        uint8_t* r = &chunk[4 + 16 * i];
        // The draw averages about an equal share of the room for each remaining record. With 100
        // records the room is 131072 - 4 - 1600 = 129468, so the first size lies between 0 and
        // 2589. The last record can draw up to twice what is left, which is why the size is then
        // capped at the room.
        uint32_t size = (uint32_t)(random() % (2 * room / (uint32_t)(count - i) + 1));
        size = std::min(size, room);
        room -= size;
        // The subtype must be set before PutSize, which preserves this nibble. Sizes here stay
        // below 131072, so the top bit of byte 0 is clear and ChunkPayloadEnd counts the payload
        // of each record, whatever its type.
        r[2] = (uint8_t)(random() & 0x0F); // PutSize leaves no record header only
        r[3] = kTypes[random() % sizeof kTypes];
        PutSize(r, size);
        r[5] = (uint8_t)(size >> 16), r[6] = (uint8_t)(size >> 8), r[7] = (uint8_t)size;
    }
    std::memcpy(&chunk[4 + 16 * (count - 1) + 10], sequence, 3);
}

// Changes the image in place for the faults that alter content. Duplicated, moved and truncated
// chunks pass through unchanged, since their damage lies in the file order or the written length.
void Damage(std::vector<uint8_t>& chunk, const FileEntry& entry, const BuildOptions& o) {
    ChunkFault fault = entry.fault;
    if (fault == ChunkFault::kNoise) {
        FillWithNoise(chunk, entry.logical);
    } else if (fault == ChunkFault::kResized) {
        PutSize(&chunk[4 + 16 * o.resizeRecord.record], o.resizeRecord.size);
    } else if (fault == ChunkFault::kZeroCount) {
        chunk[0] = chunk[1] = 0;
    } else if (fault == ChunkFault::kOversize) {
        // The current payload end tells how much one record must grow to pass the chunk by a
        // single byte. If the payloads end at 130000, the size is raised by 1073 and the sum
        // becomes 131073.
        uint32_t end = 0;
        ChunkPayloadEnd(chunk.data(), chunk.size(), &end);
        int count = chunk[0] + 256 * chunk[1];
        for (int i = 0; i < count; ++i) {
            uint8_t* r = &chunk[4 + 16 * i];
            int type = r[3];
            // Types 1 to 5 and 14 may be header only, and then these bits are not a size. Growing
            // such a record might not move the payload end, so the first record of another type is
            // used.
            if ((type >= 1 && type <= 5) || type == 14) continue;
            uint32_t size = (r[0] << 12) | (r[1] << 4) | (r[2] >> 4);
            size += (uint32_t)kChunkBytes - end + 1;
            r[0] = (uint8_t)(size >> 12), r[1] = (uint8_t)(size >> 4), r[2] = (uint8_t)((size << 4) | (r[2] & 0x0F));
            break;
        }
    }
}

// Tar pieces of the .tmf container.
void TarHeader(uint8_t* h, const std::string& name, uint64_t size) {
    std::memset(h, 0, 512);
    std::snprintf((char*)h, 100, "%s", name.c_str());
    std::snprintf((char*)h + 100, 8, "%07o", 0644);
    std::snprintf((char*)h + 108, 8, "%07o", 0);
    std::snprintf((char*)h + 116, 8, "%07o", 0);
    std::snprintf((char*)h + 124, 12, "%011llo", (unsigned long long)size);
    std::snprintf((char*)h + 136, 12, "%011o", 1136073600u);
    h[156] = '0';
    std::memcpy(h + 257, "ustar", 6);
    h[263] = '0', h[264] = '0';
    // The tar checksum is the byte sum of the header with its own field counted as eight spaces,
    // so the field is blanked before adding and filled in last. The sum is at most 512 * 255 =
    // 130560, octal 377000, which fits the six digits. They are followed by a NUL and a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i) sum += h[i];
    std::snprintf((char*)h + 148, 8, "%06o", sum);
    h[155] = ' ';
}

const char kShowingXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<showing>\n  <title>Vexlin test recording</title>\n  <source>synthetic clips</source>\n</showing>\n";

// Owns the file handle and counts the bytes written, which pad needs for tar alignment and Build
// for the file size. The destructor closes the file when Build leaves without reaching close.
class Output {
public:
    ~Output() {
        if (file_) std::fclose(file_);
    }
    bool open(const std::string& path, std::string* error) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) *error = "cannot create " + path;
        return file_ != nullptr;
    }
    bool write(const void* data, size_t length, std::string* error) {
        if (length && std::fwrite(data, 1, length, file_) != length) {
            *error = "write failed";
            return false;
        }
        offset_ += length;
        return true;
    }
    bool pad(std::string* error) {
        static const uint8_t kZeros[512] = {};
        // The outer remainder turns a full block of padding into none: at offset 1000 it adds 24
        // bytes, at 1024 nothing.
        size_t rest = (size_t)((512 - offset_ % 512) % 512);
        return write(kZeros, rest, error);
    }
    bool close(std::string* error) {
        // Buffered data may reach the disk only here, so a full disk can first show as a failed
        // fclose. The handle is cleared even on failure, because it must not be closed again by
        // the destructor.
        bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok) *error = "write failed";
        return ok;
    }
    uint64_t offset() const { return offset_; }

private:
    FILE* file_ = nullptr;
    uint64_t offset_ = 0;
};

// Does the work of both planning and writing: an empty outPath stops after the report. The packer
// runs once to learn the chunk count, record counts and placement of frames, and a second time to
// produce the bytes, so a long recording need not be held in memory. Both runs must yield the same
// chunks, or the report would not describe the file.
bool Build(const BuildOptions& options, const std::string& outPath, BuildReport* report, std::string* errorOut) {
    std::string localError;
    std::string* error = errorOut ? errorOut : &localError;
    auto timeline = std::make_unique<Timeline>();
    if (!timeline->init(options, error)) return false;
    if (options.tmf && options.tmfMembers < 1) {
        *error = "a .tmf container needs at least one media member";
        return false;
    }

    // First pass: how many chunks, and where every unit lies.
    ChunkPacker counter(*timeline);
    std::vector<uint8_t> chunk;
    // The chunk contents are discarded; the loop runs for the counts and placements that the
    // packer gathers. The buffer is reused between calls.
    while (counter.next(&chunk)) {
    }
    int built = counter.chunksMade();
    std::vector<FileEntry> order;
    if (!PlanFile(options, built, &order, error)) return false;
    const BuildOptions::RecordResize& resize = options.resizeRecord;
    // The record index can be checked only now, when the first pass has counted the records.
    // Damage later uses it to index the table without a check of its own.
    if (resize.chunk >= 0 && (resize.record < 0 || resize.record >= counter.recordCounts()[resize.chunk])) {
        *error = "chunk " + std::to_string(resize.chunk) + " has no record " + std::to_string(resize.record);
        return false;
    }

    // Chunk positions in the stream and in the file.
    int members = options.tmf ? std::min<int>(options.tmfMembers, (int)order.size()) : 0;
    std::vector<size_t> memberStart; // first file entry of each media member
    for (int m = 0; m < members; ++m) memberStart.push_back(order.size() * (size_t)m / (size_t)members);
    auto entryLength = [&](size_t i) {
        return order[i].fault == ChunkFault::kTruncated ? (uint32_t)options.truncateTail : (uint32_t)kChunkBytes;
    };
    std::vector<ChunkInfo> chunks(order.size());
    {
        uint64_t stream = 0;
        // These offsets are computed ahead and must follow the same steps as the writing below:
        // the first header and its padded text, then for each media member padding to 512 and a
        // 512-byte header. The text fills one block, so the first chunk lies at 512 + 512 + 512 =
        // 1536.
        uint64_t file = options.tmf ? 512 + (sizeof kShowingXml - 1 + 511) / 512 * 512 : 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (options.tmf && std::find(memberStart.begin(), memberStart.end(), i) != memberStart.end()) {
                file = (file + 511) / 512 * 512 + 512;
            }
            ChunkInfo& c = chunks[i];
            c.logical = order[i].logical;
            c.fault = order[i].fault;
            c.streamOffset = stream;
            c.fileOffset = file;
            c.length = entryLength(i);
            c.sequence = c.logical < 0 ? 0 : detail::ChunkSequence(options, c.logical);
            c.records = c.logical < 0 || c.fault == ChunkFault::kZeroCount ? 0 : counter.recordCounts()[c.logical];
            stream += c.length;
            file += c.length;
        }
    }

    if (report) {
        BuildReport& r = *report;
        r = BuildReport();
        const VideoSource& v = timeline->video();
        const AudioSource& a = timeline->audio();
        r.layout = options.layout;
        r.audioCoding = a.coding;
        r.width = v.width, r.height = v.height, r.frameRateCode = v.frameRateCode;
        r.frameTicks = timeline->frameTicks();
        r.audioSampleRate = a.sampleRate;
        r.audioFrameTicks = (uint32_t)a.ticksAt(1);
        r.audioFrameLength = a.maxFrameLength;
        r.chunks = chunks;
        r.builtChunks = built;
        std::vector<bool> lost(built, false);
        for (const ChunkInfo& c : chunks) {
            // A duplicate does not make its chunk lost, since the first copy still carries the
            // frames. The chunks-start entry has no logical number to mark. Other faults count the
            // whole chunk as lost, even if some of its records could still be read.
            if (c.logical < 0 || c.fault == ChunkFault::kNone || c.fault == ChunkFault::kDuplicate) continue;
            lost[c.logical] = true;
        }
        for (int c = 0; c < built; ++c) {
            if (lost[c]) r.lostChunks.push_back(c);
        }
        std::vector<int> firstFileChunk(built, -1);
        for (size_t i = 0; i < chunks.size(); ++i) {
            int l = chunks[i].logical;
            if (l >= 0 && chunks[i].fault != ChunkFault::kDuplicate && firstFileChunk[l] < 0) firstFileChunk[l] = (int)i;
        }
        // A frame may span several chunks, and losing one of them damages it. A frame that was
        // placed in no chunk has first below zero and is not intact.
        auto intact = [&](int first, int last) {
            if (first < 0) return false;
            for (int c = first; c <= last; ++c) {
                if (lost[c]) return false;
            }
            return true;
        };
        const auto& vu = timeline->videoUnits();
        for (size_t i = 0; i < vu.size(); ++i) {
            VideoFrame f;
            const SourcePicture& p = timeline->picture(i);
            if (options.reportFrameBytes) f.bytes = timeline->videoBytes(i);
            f.pts33 = vu[i].pts33;
            // The cast keeps the low 32 bits, so a 33-bit value of 0x100000005 is reported here as
            // 5.
            f.pts = (uint32_t)f.pts33;
            f.pictureType = p.pictureType;
            f.temporalReference = p.temporalReference;
            f.sequenceHeader = p.sequenceHeader;
            f.gop = vu[i].gop;
            f.displayIndex = vu[i].displayIndex;
            f.ptsReset = vu[i].reset;
            f.firstChunk = counter.videoPlacement()[i].firstChunk;
            f.lastChunk = counter.videoPlacement()[i].lastChunk;
            f.fileChunk = f.firstChunk >= 0 ? firstFileChunk[f.firstChunk] : -1;
            f.intact = intact(f.firstChunk, f.lastChunk);
            r.video.push_back(std::move(f));
        }
        const auto& au = timeline->audioUnits();
        bool firstAudio = true;
        for (size_t i = 0; i < au.size(); ++i) {
            AudioFrame f;
            if (options.reportFrameBytes) f.bytes = timeline->audioBytes(i);
            f.pts33 = au[i].pts33;
            f.pts = (uint32_t)f.pts33;
            f.index = au[i].index;
            f.dropped = au[i].dropped;
            f.ptsReset = au[i].reset;
            f.firstChunk = counter.audioPlacement()[i].firstChunk;
            f.lastChunk = counter.audioPlacement()[i].lastChunk;
            f.fileChunk = f.firstChunk >= 0 ? firstFileChunk[f.firstChunk] : -1;
            f.intact = !f.dropped && intact(f.firstChunk, f.lastChunk);
            if (!f.dropped && firstAudio) {
                r.firstAudioPts = f.pts;
                firstAudio = false;
            }
            r.audio.push_back(std::move(f));
        }
        r.firstVideoPts = r.video.empty() ? 0 : r.video.front().pts;
        r.streamBytes = chunks.empty() ? 0 : chunks.back().streamOffset + chunks.back().length;
    }

    if (outPath.empty()) return true;

    // Second pass: the same chunks again, written in file order. A chunk is
    // held only while a later entry still needs it.
    std::vector<long> lastUse(built, -1);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].logical >= 0) lastUse[order[i].logical] = (long)i;
    }
    Output out;
    // The data goes to a temporary name and is renamed once complete, so a failed build leaves no
    // partial file under outPath.
    std::string temp = outPath + ".part";
    if (!out.open(temp, error)) {
        *error = "cannot create " + outPath;
        return false;
    }
    bool ok = true;
    if (options.tmf) {
        uint8_t header[512];
        TarHeader(header, "showing.xml", sizeof kShowingXml - 1);
        ok = out.write(header, 512, error) && out.write(kShowingXml, sizeof kShowingXml - 1, error) && out.pad(error);
    }
    ChunkPacker packer(*timeline);
    std::map<int, std::vector<uint8_t>> held;
    int made = 0;
    size_t nextEntry = 0;
    while (ok && nextEntry < order.size()) {
        const FileEntry& e = order[nextEntry];
        std::vector<uint8_t> image;
        if (e.logical < 0) {
            image.assign(kChunkBytes, 0);
            image[0] = 0xF5, image[1] = 0x46, image[2] = 0x7A, image[3] = 0xBD;
        } else {
            // The packer produces chunks strictly in order, so reaching an entry means producing
            // and holding all chunks before it. In the order 0 2 1, the entry for 2 produces 1 and
            // 2, and 1 waits for its turn.
            while (held.find(e.logical) == held.end() && made < built) {
                std::vector<uint8_t> produced;
                packer.next(&produced);
                held[made++] = std::move(produced);
            }
            // A copy is damaged, not the held chunk, so a duplicate written later starts from the
            // undamaged bytes.
            image = held[e.logical];
            if (lastUse[e.logical] == (long)nextEntry) held.erase(e.logical);
            Damage(image, e, options);
        }
        if (options.tmf) {
            for (int m = 0; m < members; ++m) {
                if (memberStart[m] != nextEntry) continue;
                size_t end = m + 1 < members ? memberStart[m + 1] : order.size();
                uint64_t size = 0;
                // Tar needs the member's size before its data, so the lengths are added up in
                // advance. A truncated last chunk counts with its shortened length.
                for (size_t i = nextEntry; i < end; ++i) size += entryLength(i);
                char name[32];
                std::snprintf(name, sizeof name, "part%02d.ty", m + 1);
                uint8_t header[512];
                TarHeader(header, name, size);
                ok = out.pad(error) && out.write(header, 512, error);
            }
        }
        ok = ok && out.write(image.data(), entryLength(nextEntry), error);
        ++nextEntry;
    }
    if (ok && options.tmf) {
        // A tar archive ends with two 512-byte blocks of zeros. The padding before them matters
        // when a truncated tail leaves the last member off a block boundary.
        static const uint8_t kEnd[1024] = {};
        ok = out.pad(error) && out.write(kEnd, sizeof kEnd, error);
    }
    uint64_t written = out.offset();
    // The close comes first in the expression so that it runs even after a failed write; the other
    // way round, the short circuit would skip it.
    ok = out.close(error) && ok;
    if (ok && std::rename(temp.c_str(), outPath.c_str()) != 0) {
        *error = "cannot rename " + temp + " to " + outPath;
        ok = false;
    }
    if (!ok) {
        std::remove(temp.c_str());
        *error = outPath + ": " + *error;
        return false;
    }
    if (report) report->fileBytes = written;
    return true;
}

// Stands for a clip's contents in the cache key without reading them: a remade clip normally
// differs in size or modification time. A missing clip has its own stamp, so it does not share a
// key with one that exists.
std::string SourceStamp(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path + ":missing";
    return path + ":" + std::to_string((long long)st.st_size) + ":" + std::to_string((long long)st.st_mtime);
}

// The comma after each number keeps lists apart: 1 and 23 give "1,23," while 12 and 3 give
// "12,3,".
std::string ListText(const std::vector<int>& list) {
    std::string text;
    for (int v : list) text += std::to_string(v) + ",";
    return text;
}

} // namespace

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    // Taking the characters as unsigned keeps bytes of 0x80 and above from being sign-extended
    // into the upper bits of the hash.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

const char* LayoutName(Layout layout) {
    for (const LayoutNameEntry& e : kLayoutNames) {
        if (e.layout == layout) return e.name;
    }
    return "?";
}

// The match is exact, including case. On failure *layout keeps its value, so a caller can preset a
// default.
bool ParseLayout(const std::string& name, Layout* layout) {
    for (const LayoutNameEntry& e : kLayoutNames) {
        if (name == e.name) {
            *layout = e.layout;
            return true;
        }
    }
    return false;
}

std::vector<Layout> AllLayouts() {
    return {Layout::kStandalone, Layout::kStandaloneUk, Layout::kDTivo, Layout::kSeries2, Layout::kHd};
}

const char* ChunkFaultName(ChunkFault fault) {
    switch (fault) {
    case ChunkFault::kNone: return "none";
    case ChunkFault::kDuplicate: return "duplicate";
    case ChunkFault::kOutOfOrder: return "out of order";
    case ChunkFault::kZeroCount: return "zero record count";
    case ChunkFault::kOversize: return "oversize";
    case ChunkFault::kChunksStart: return "chunks start";
    case ChunkFault::kTruncated: return "truncated";
    case ChunkFault::kNoise: return "noise";
    case ChunkFault::kResized: return "record resized";
    }
    // Reached for a value outside the enumerators. With no default case in the switch, a compiler
    // that checks enum switches can point out a fault that was added without a name.
    return "?";
}

std::string ClipDir() { return VEXLIN_CLIP_DIR; }
std::string ClipPath(const std::string& name) { return ClipDir() + "/" + name; }
std::string RecordingDir() { return VEXLIN_RECORDING_DIR; }

// The HD layout gets the ntsc clip here as well; a test that wants the 1280x720 clip sets the
// video path itself.
BuildOptions DefaultOptions(Layout layout, AudioCoding coding) {
    BuildOptions o;
    o.layout = layout;
    o.video = ClipPath(layout == Layout::kStandaloneUk ? "pal.m2v" : "ntsc.m2v");
    o.audio = ClipPath(coding == AudioCoding::kAc3 ? "tone48.ac3" : "tone48.mp2");
    return o;
}

// The pointers lead into this report's own vector, so they hold only while the report lives and
// its frames are not added to, removed or replaced.
std::vector<const VideoFrame*> BuildReport::intactVideo() const {
    std::vector<const VideoFrame*> frames;
    for (const VideoFrame& f : video) {
        if (f.intact) frames.push_back(&f);
    }
    return frames;
}

std::vector<const AudioFrame*> BuildReport::intactAudio() const {
    std::vector<const AudioFrame*> frames;
    for (const AudioFrame& f : audio) {
        if (f.intact && !f.dropped) frames.push_back(&f);
    }
    return frames;
}

bool BuildRecording(const BuildOptions& options, const std::string& outPath, BuildReport* report,
                    std::string* error) {
    // Build takes an empty path as a request for the report alone, so it is refused here;
    // otherwise the call would succeed without writing a file.
    if (outPath.empty()) {
        if (error) *error = "no output path";
        return false;
    }
    return Build(options, outPath, report, error);
}

bool PlanRecording(const BuildOptions& options, BuildReport* report, std::string* error) {
    return Build(options, "", report, error);
}

// The key must hold every option that changes the file's bytes, or two different recordings would
// share one name. An option added to BuildOptions has to be added here too. The option
// reportFrameBytes is left out because it affects the report and not the file.
std::string CachedRecording(const BuildOptions& o, BuildReport* report, std::string* error) {
    // Bump the version when the layout of what is built changes.
    std::string key = "v1|" + std::string(LayoutName(o.layout)) + "|" + SourceStamp(o.video) + "|" +
                      SourceStamp(o.audio) + "|" + std::to_string(o.repeat) + "|" + std::to_string(o.seconds) + "|" +
                      std::to_string(o.videoStartPts) + "|" + std::to_string(o.audioLead) + "|" +
                      std::to_string(o.firstChunkSequence) + "|" + std::to_string(o.videoRecordSize) + "|" +
                      std::to_string(o.padIFrames) + "|" + std::to_string(o.markerRecords) + "|" +
                      ListText(o.duplicateChunks) + "|" + std::to_string(o.duplicateGap) + "|" +
                      ListText(o.outOfOrderChunks) + "|" + std::to_string(o.outOfOrderShift) + "|" +
                      ListText(o.zeroCountChunks) + "|" + ListText(o.oversizeChunks) + "|" +
                      std::to_string(o.chunksStart) + "|" + std::to_string(o.audioHoleFrame) + "|" +
                      std::to_string(o.audioHoleFrames) + "|" + std::to_string(o.ptsResetAt) + "|" +
                      std::to_string(o.ptsResetBy) + "|" + std::to_string(o.truncateTail) + "|" +
                      std::to_string(o.audioTailBytes) + "|" + std::to_string(o.tmf) + "|" +
                      std::to_string(o.tmfMembers);
    // Later options join the key only when set, so earlier recordings keep their names.
    if (!o.noiseChunks.empty()) key += "|noise:" + ListText(o.noiseChunks);
    if (o.resizeRecord.chunk >= 0)
        key += "|resize:" + std::to_string(o.resizeRecord.chunk) + ":" + std::to_string(o.resizeRecord.record) + ":" +
               std::to_string(o.resizeRecord.size);
    if (o.shiftAudioPts.frame >= 0)
        key += "|shift:" + std::to_string(o.shiftAudioPts.frame) + ":" + std::to_string(o.shiftAudioPts.ticks);
    for (const BuildOptions::VideoGarble& g : o.garbleVideo)
        key += "|garble:" + std::to_string(g.frame) + ":" + std::to_string(g.offset) + ":" + std::to_string(g.length);
    if (o.shiftVideoPts.frame >= 0)
        key += "|vshift:" + std::to_string(o.shiftVideoPts.frame) + ":" + std::to_string(o.shiftVideoPts.ticks);
    for (const BuildOptions::SequenceValue& s : o.sequenceValues)
        key += "|seq:" + std::to_string(s.chunk) + ":" + std::to_string(s.value);
    if (!o.videoSpans.empty()) {
        key += "|compose:" + std::to_string(o.audioClipSkip);
        for (const std::string& clip : o.videoClips) key += "|v:" + SourceStamp(clip);
        for (const BuildOptions::VideoSpan& v : o.videoSpans)
            key += "|" + std::to_string(v.clip) + ":" + std::to_string(v.firstGop) + ":" + std::to_string(v.gops);
        for (const std::string& clip : o.audioClips) key += "|a:" + SourceStamp(clip);
        for (const BuildOptions::AudioSpan& a : o.audioSpans)
            key += "|" + std::to_string(a.fromTicks) + ":" + std::to_string(a.clip);
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s-%016llx.%s", LayoutName(o.layout), (unsigned long long)Fnv1a(key),
                  o.tmf ? "tmf" : "ty");
    std::string dir = RecordingDir();
    // The result is not checked: the directory usually exists already, and if it could not be
    // made, opening the output file in Build fails with a message. Parent directories are not
    // created.
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    std::string localError;
    std::string* err = error ? error : &localError;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        // The file is reused, but its report is computed afresh from the same options. Planning
        // leaves fileBytes at 0, so the size comes from the stat above.
        if (report && !Build(o, "", report, err)) return "";
        if (report) report->fileBytes = (uint64_t)st.st_size;
        return path;
    }
    // Each builder writes its own temporary file; the rename makes the
    // recording appear whole, whoever finishes first.
    std::string own = path + "." + std::to_string((long)getpid());
    if (!Build(o, own, report, err)) return "";
    // If another process has stored the same recording meanwhile, the rename replaces it with one
    // built from the same options, and a reader that already has the old file open keeps it.
    if (std::rename(own.c_str(), path.c_str()) != 0) {
        std::remove(own.c_str());
        *err = "cannot store " + path;
        return "";
    }
    return path;
}

// The record count is little endian and each record takes 16 table bytes, after which the payloads
// follow in order. Two records, one of 100 bytes and one header only, end at 4 + 32 + 100 = 136.
// When the chunk is too short for its table, *end is left untouched; when the payloads run over,
// it is still set.
bool ChunkPayloadEnd(const uint8_t* chunk, size_t length, uint32_t* end) {
    if (length < 4) return false;
    int count = chunk[0] + 256 * chunk[1];
    // The sum needs 64 bits: a 131072-byte chunk has room for 8191 table entries, each claiming up
    // to 1048575 bytes, which passes 32 bits. The result is capped when stored.
    uint64_t offset = 4 + 16ull * (uint64_t)count;
    if (offset > length) return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* r = chunk + 4 + 16 * i;
        int type = r[3];
        // In these types the top bit of byte 0 marks a record without payload, whose size bits
        // hold something else. With the bit clear they own a payload like other records.
        bool headerOnly = ((type >= 1 && type <= 5) || type == 14) && (r[0] & 0x80);
        if (!headerOnly) offset += (uint32_t)((r[0] << 12) | (r[1] << 4) | (r[2] >> 4));
    }
    *end = (uint32_t)std::min<uint64_t>(offset, 0xFFFFFFFFu);
    return offset <= length;
}

// Returns 0 when there is no PTS or the header is too short, which a caller cannot tell from a PTS
// of 0.
uint64_t ReadPesPts(const uint8_t* h, size_t length) {
    if (length < 9 || h[0] != 0 || h[1] != 0 || h[2] != 1) return 0;
    // The 33 bits lie in groups of 3, 15 and 15, each followed by a marker bit that the shifts
    // drop. The bytes 21 00 1B BB A1 give 13 * 32768 + 187 * 128 + 80 = 450000.
    auto field = [](const uint8_t* f) {
        return ((uint64_t)((f[0] >> 1) & 7) << 30) | ((uint64_t)f[1] << 22) | ((uint64_t)(f[2] >> 1) << 15) |
               ((uint64_t)f[3] << 7) | (f[4] >> 1);
    };
    if ((h[6] & 0xC0) == 0x80) { // MPEG-2
        // The top bit of byte 7 says that a PTS is present. It fills bytes 9 to 13, hence the
        // minimum of 14.
        if (!(h[7] & 0x80) || length < 14) return 0;
        return field(h + 9);
    }
    size_t i = 6; // MPEG-1: stuffing, buffer size, then the PTS
    while (i < length && h[i] == 0xFF) ++i;
    // The optional buffer size field starts with the bits 01 and takes two bytes. The length is
    // tested again after this skip, before the PTS bytes are read.
    if (i < length && (h[i] & 0xC0) == 0x40) i += 2;
    // The bits 001 match both MPEG-1 forms, PTS alone and PTS with DTS; in both the PTS comes
    // first.
    if (i + 5 > length || (h[i] & 0xE0) != 0x20) return 0;
    return field(h + i);
}

} // namespace vexlin::test
