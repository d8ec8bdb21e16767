// Lays the records of the builder's timeline into 131072-byte chunks in time
// order, splitting a record that does not fit across the chunk boundary.
#include <cstring>

#include "tests/support/BuilderInternal.h"

namespace vexlin::test::detail {

namespace {

// Merges the timeline's video and audio records by time and packs them into fixed-size chunks, one
// for each successful call of next(). Each stream has a queue that is refilled from one timeline
// unit at a time, and pick() takes the earlier of the two front records. The picked record waits
// in carry_ until it fits, so a record or remainder that one chunk could not take is the first
// timeline record of the following one. Chunks must therefore be drawn in order, and placements
// are complete once next() has returned false.
constexpr int kMaxRecordsPerChunk = 1279;
constexpr size_t kSmallestHead = 16; // data bytes a split head carries at least
constexpr size_t kNotWorthARecord = 48;

// Size is split big-endian over bytes 0-2, sharing byte 2 with the subtype: size 0x1234 with
// subtype 2 gives 01 23 42. The top bit of byte 0 flags a header without payload, so sizes must
// stay below 2^19, which a chunk's length guarantees.
void PutRecord(uint8_t* r, uint32_t size, int subtype, int type, bool headerOnly) {
    std::memset(r, 0, 16);
    r[0] = (uint8_t)((size >> 12) & 0xFF);
    r[1] = (uint8_t)((size >> 4) & 0xFF);
    r[2] = (uint8_t)(((size & 0x0F) << 4) | (subtype & 0x0F));
    r[3] = (uint8_t)type;
    if (headerOnly) r[0] |= 0x80;
}

} // namespace

// Keeps a reference, so the timeline must be initialised before and outlive the packer.
ChunkPacker::ChunkPacker(const Timeline& timeline) : timeline_(timeline) {
    videoPlace_.resize(timeline.videoUnits().size());
    audioPlace_.resize(timeline.audioUnits().size());
}

void ChunkPacker::refillVideo() {
    if (!videoQueue_.empty() || nextVideo_ >= timeline_.videoUnits().size()) return;
    std::vector<PendingRecord> records;
    timeline_.videoRecords(nextVideo_++, &records);
    for (PendingRecord& r : records) videoQueue_.push_back(std::move(r));
}

// Loops past dropped units until one yields records. lastWrittenAudio_ skips them too, so a tail
// cut before a hole rides in front of the first frame written after it.
void ChunkPacker::refillAudio() {
    const std::vector<AudioUnit>& units = timeline_.audioUnits();
    while (audioQueue_.empty() && nextAudio_ < units.size()) {
        size_t unit = nextAudio_++;
        if (units[unit].dropped) continue;
        // This frame leaves its tail for the next written frame, if there is one.
        bool laterFrame = false;
        for (size_t k = unit + 1; k < units.size(); ++k) {
            if (!units[k].dropped) {
                laterFrame = true;
                break;
            }
        }
        std::vector<PendingRecord> records;
        timeline_.audioRecords(unit, lastWrittenAudio_, laterFrame, &records);
        lastWrittenAudio_ = (int64_t)unit;
        for (PendingRecord& r : records) audioQueue_.push_back(std::move(r));
    }
}

bool ChunkPacker::pick(PendingRecord* record) {
    refillVideo();
    refillAudio();
    std::deque<PendingRecord>* from = nullptr;
    if (!videoQueue_.empty() && !audioQueue_.empty()) {
        // On equal times video goes first.
        from = audioQueue_.front().time < videoQueue_.front().time ? &audioQueue_ : &videoQueue_;
    } else if (!videoQueue_.empty()) {
        from = &videoQueue_;
    } else if (!audioQueue_.empty()) {
        from = &audioQueue_;
    } else {
        return false;
    }
    *record = std::move(from->front());
    from->pop_front();
    return true;
}

// Chunks are filled in ascending order, so the first call fixes firstChunk and later ones move
// lastChunk on. Units never written keep -1 in both.
void ChunkPacker::place(const Owner& owner, int chunk) {
    if (owner.kind == 0) return;
    Placement& p = (owner.kind == 1 ? videoPlace_ : audioPlace_)[(size_t)owner.index];
    if (p.firstChunk < 0) p.firstChunk = chunk;
    p.lastChunk = chunk;
}

bool ChunkPacker::next(std::vector<uint8_t>* chunkOut) {
    if (!haveCarry_ && !pick(&carry_)) return false;
    haveCarry_ = true;

    std::vector<uint8_t>& chunk = *chunkOut;
    chunk.assign(kChunkBytes, 0);
    struct Placed {
        uint8_t header[16];
        size_t offset, length; // in `payload`
    };
    std::vector<Placed> table;
    std::vector<uint8_t> payload;
    const BuildOptions& options = timeline_.options();
    int index = chunks_;

    // Bytes taken so far: the 4-byte chunk head, 16 for each table entry, and the payloads.
    auto used = [&] { return 4 + 16 * table.size() + payload.size(); };
    auto addRecord = [&](int type, int subtype, const uint8_t* data, size_t length, bool headerOnly, bool counted,
                         bool markExtension) {
        Placed p;
        PutRecord(p.header, headerOnly ? 0 : (uint32_t)length, subtype, type, headerOnly);
        if (counted) {
            p.header[5] = (uint8_t)(length >> 16), p.header[6] = (uint8_t)(length >> 8), p.header[7] = (uint8_t)length;
        }
        if (markExtension) std::memset(p.header + 12, 0xFF, 4);
        p.offset = payload.size();
        p.length = headerOnly ? 0 : length;
        if (!headerOnly) payload.insert(payload.end(), data, data + length);
        table.push_back(p);
    };

    if (options.layout == Layout::kHd) {
        static const uint8_t kZeros[8] = {};
        if (index % 2 == 0) addRecord(0x0E, 0, nullptr, 0, true, false, false);
        else addRecord(0x0E, 0, kZeros, 8, false, false, false);
    }
    if (options.markerRecords && (options.layout == Layout::kSeries2 || options.layout == Layout::kHd)) {
        static const uint8_t kMarker[4] = {};
        addRecord(0x20, 15, kMarker, 4, false, false, false);
    }

    while (haveCarry_) {
        // Passing this test leaves room for at least 48 payload bytes, so the subtraction below
        // cannot wrap.
        if ((int)table.size() >= kMaxRecordsPerChunk || used() + 16 + kNotWorthARecord > (size_t)kChunkBytes) break;
        size_t room = (size_t)kChunkBytes - used() - 16;
        PendingRecord& r = carry_;
        if (r.payload.size() <= room) {
            addRecord(r.type, r.subtype, r.payload.data(), r.payload.size(), false, true, r.markExtension);
            // Both owners must be noted before pick() overwrites carry_, which r refers to.
            place(r.owner, index);
            place(r.tailOwner, index);
            haveCarry_ = pick(&carry_);
            continue;
        }
        // The head fills the chunk exactly: with an empty table, 200000 bytes split into 131052
        // here and 68948 carried over. The remainder has no prefix to protect and may be split
        // again. If no split is allowed, the chunk ends early and its rest stays zero.
        if (r.splittable && room >= r.prefix + kSmallestHead) {
            addRecord(r.type, r.subtype, r.payload.data(), room, false, true, r.markExtension);
            place(r.owner, index);
            place(r.tailOwner, index);
            // The rest opens the next chunk as a continuation record.
            r.payload.erase(r.payload.begin(), r.payload.begin() + (long)room);
            r.subtype = r.continuationSubtype;
            r.prefix = 0;
            r.markExtension = false;
            // The tail lies within the unsplit prefix, so it is wholly in this chunk; the frame's
            // own owner stays for the remainder.
            r.tailOwner = Owner();
        }
        break;
    }

    // Table, then the payloads back to back; the chunk sequence value goes
    // into bytes 10-12 of the last record.
    uint32_t sequence = ChunkSequence(options, index);
    table.back().header[10] = (uint8_t)(sequence >> 16);
    table.back().header[11] = (uint8_t)(sequence >> 8);
    table.back().header[12] = (uint8_t)sequence;
    // The record count is little-endian, unlike the sizes and the sequence value: 1279 is stored
    // as FF 04.
    chunk[0] = (uint8_t)(table.size() & 0xFF);
    chunk[1] = (uint8_t)(table.size() >> 8);
    for (size_t i = 0; i < table.size(); ++i) std::memcpy(&chunk[4 + 16 * i], table[i].header, 16);
    std::memcpy(&chunk[4 + 16 * table.size()], payload.data(), payload.size());
    recordCounts_.push_back((int)table.size());
    ++chunks_;
    return true;
}

} // namespace vexlin::test::detail
