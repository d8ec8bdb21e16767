// TyStream record decoding, the payload walk and chunk validation.
#include "engine/ty/TyFormat.h"

#include "engine/core/Engine.h"

namespace vexlin {

// Decodes the big-endian 16-byte records that follow a chunk's 4-byte header, and finds each
// payload by adding up the lengths of those before it, since no record is read for an offset. The
// two validators accept a chunk when header, table and claimed payloads fit in kChunkSize.
// PayloadWalk makes its own bounds checks as it advances, so it does not depend on a validator
// having run.
TyRecord DecodeRecord(const uint8_t* record)
{
    TyRecord decoded;
    decoded.bytes = record;
    // Twenty bits, high byte first: 01 23 46 gives size 0x1234, and the low nibble left over is
    // subtype 6.
    decoded.size = (static_cast<uint32_t>(record[0]) << 12) | (static_cast<uint32_t>(record[1]) << 4) |
                   (static_cast<uint32_t>(record[2]) >> 4);
    decoded.subtype = record[2] & 0x0F;
    decoded.type = record[3];
    // The flag is also the top bit of the size field, so a header-only record's size is at least
    // 0x80000; use payloadLength(), which gives 0 for it.
    decoded.headerOnly = IsHeaderCapable(decoded.type) && (record[0] & 0x80) != 0;
    return decoded;
}

uint32_t RecordByteCount(const uint8_t* record)
{
    return (static_cast<uint32_t>(record[5]) << 16) | (static_cast<uint32_t>(record[6]) << 8) | record[7];
}

uint32_t ChunkSequenceValue(const uint8_t* chunk)
{
    int count = RecordCount(chunk);
    // The count can reach 65535 here, but only 8191 records fit: 4 + 16 * 8191 = 131060.
    if (count == 0 || 4 + kRecordSize * count > kChunkSize)
        return 0;
    const uint8_t* last = chunk + 4 + kRecordSize * (count - 1);
    return (static_cast<uint32_t>(last[10]) << 16) | (static_cast<uint32_t>(last[11]) << 8) | last[12];
}

bool IsChunksStart(const uint8_t* chunk)
{
    return chunk[0] == 0xF5 && chunk[1] == 0x46 && chunk[2] == 0x7A && chunk[3] == 0xBD;
}

// Under two bytes the count cannot be read, so the walk is empty. offset_ is computed from count_,
// which must stay declared before it.
PayloadWalk::PayloadWalk(const uint8_t* chunk, size_t chunkLength)
    : chunk_(chunk),
      length_(chunkLength),
      count_(chunkLength >= 2 ? RecordCount(chunk) : 0),
      offset_(4 + kRecordSize * static_cast<uint32_t>(count_))
{
}

bool PayloadWalk::next(TyRecord& record, uint32_t& payloadOffset)
{
    // index_ starts at -1, and an overrun is final: later calls keep returning false.
    if (overrun_ || index_ + 1 >= count_)
        return false;
    size_t recordStart = 4 + static_cast<size_t>(kRecordSize) * static_cast<size_t>(index_ + 1);
    if (recordStart + kRecordSize > length_) {
        overrun_ = true;
        return false;
    }
    TyRecord decoded = DecodeRecord(chunk_ + recordStart);
    uint32_t length = decoded.payloadLength();
    // A payload may end exactly at the chunk's end. On failure the caller's outputs and index_
    // stay as they were.
    if (static_cast<size_t>(offset_) + length > length_) {
        overrun_ = true;
        return false;
    }
    ++index_;
    record = decoded;
    payloadOffset = offset_;
    offset_ += length;
    return true;
}

namespace {

// The payload bytes the records of the table claim (header-only records
// claim none). With at most 1279 records the table always lies inside the
// chunk; the payloads are only summed here, not read.
int64_t ClaimedPayloadBytes(const uint8_t* chunk, int count)
{
    int64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += DecodeRecord(chunk + 4 + kRecordSize * i).payloadLength();
    return total;
}

} // namespace

int SoundRecordCount(const uint8_t* chunk)
{
    int count = RecordCount(chunk);
    if (IsChunksStart(chunk) || chunk[1] > 4 || count == 0)
        return 0;
    return int64_t{kRecordSize} * count + ClaimedPayloadBytes(chunk, count) + 4 <= kChunkSize ? count : 0;
}

int checkNumRecs(const uint8_t* chunk)
{
    int count = RecordCount(chunk);
    MsgFrom(1, "\ncheckNumRecs: Number of Records: %3d (%2x %2x %2x %2x)\n", count, chunk[0], chunk[1], chunk[2],
            chunk[3]);
    // The marker's second byte, 0x46, would fail the count limit below as well; testing it first
    // gives it its own message.
    if (IsChunksStart(chunk)) {
        MsgAt(2, "Found a 'chunks start' record (f5 46 7a bd)\n");
        return 0;
    }
    // This must come before the table is read: it caps the count at 4 * 256 + 255 = 1279.
    if (chunk[1] > 4 || count == 0) {
        if (engine().verbosity == 3)
            DumpRecordTable("checkNumRecs", chunk);
        return 0;
    }
    if (engine().verbosity == 3) {
        for (int i = 0; i < count; ++i) {
            TyRecord record = DecodeRecord(chunk + 4 + kRecordSize * i);
            if (!IsHeaderCapable(record.type))
                continue;
            if (record.headerOnly)
                Msg("We got a %d and it is header only!\n", record.type);
            else
                Msg("We got a %d and it has body as well!\n", record.type);
        }
    }
    int64_t realSize = ClaimedPayloadBytes(chunk, count);
    int64_t size = int64_t{kRecordSize} * count + realSize + 4;
    MsgAt(3, "checkNumRecs: BAD realSize = %d ==> (%d == %d)\n", static_cast<int>(realSize), static_cast<int>(size),
          kChunkSize);
    // Unclaimed bytes at the end are accepted: two records claiming 100 and 0 bytes need just 4 +
    // 32 + 100 = 136.
    if (size <= kChunkSize)
        return count;
    MsgFrom(1, "checkNumRecs: The size is wrong at %d bytes...\n", static_cast<int>(size));
    return 0;
}

} // namespace vexlin
