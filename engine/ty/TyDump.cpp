// Diagnostic dumps of a chunk: the record table, and the record table with
// the MPEG headers found in each payload. Both work on damaged chunks too:
// whatever a record claims, nothing outside the chunk is read.
#include <algorithm>
#include <cstdio>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/ty/TyFormat.h"

namespace vexlin {

namespace {

// Limits DumpRecordTable alone; DumpChunkHeaders goes through all records that fit in the chunk.
constexpr int kDumpedRecords = 256;
// The column ruler above each record of the detailed dump.
constexpr const char* kRuler = "                 0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 \n"
                               "                ================================================\n";

// The records of a chunk with the payload each would own, for listings:
// unlike PayloadWalk it goes on past a payload that leaves the chunk, so
// every record line can still be shown.
struct DumpEntry {
    TyRecord record;
    const uint8_t* payload = nullptr; // null when there is none inside the chunk
    uint32_t payloadLength = 0;
    // Counted from the start of the chunk, and meaningful only when payload is set.
    uint32_t payloadOffset = 0;
};

class DumpCursor {
public:
    explicit DumpCursor(const uint8_t* chunk) : chunk_(chunk), count_(RecordCount(chunk))
    {
        // The payloads start right after the 4 leading bytes and the record table. The sum is kept
        // in 64 bits because claimed lengths are added even after they have left the chunk, and a
        // wrapped offset would seem to lie inside it again.
        offset_ = 4 + static_cast<uint64_t>(kRecordSize) * static_cast<uint64_t>(count_);
    }

    bool next(DumpEntry& entry)
    {
        ++index_;
        size_t recordStart = 4 + static_cast<size_t>(kRecordSize) * static_cast<size_t>(index_);
        // A damaged count can claim more records than the chunk can hold, so the record's own
        // bytes are checked as well as its index.
        if (index_ >= count_ || recordStart + kRecordSize > static_cast<size_t>(kChunkSize))
            return false;
        entry = DumpEntry();
        entry.record = DecodeRecord(chunk_ + recordStart);
        uint32_t length = entry.record.payloadLength();
        // A record of length 0 still gets a non-null payload, which may point just past the
        // chunk's last byte. Users must therefore go by payloadLength before they read.
        if (!entry.record.headerOnly && offset_ + length <= static_cast<uint64_t>(kChunkSize)) {
            entry.payload = chunk_ + offset_;
            entry.payloadLength = length;
            entry.payloadOffset = static_cast<uint32_t>(offset_);
        }
        // Moves on even when the payload was refused, so the records behind it are not given bytes
        // that belong to this one.
        offset_ += length;
        return true;
    }
    int index() const { return index_; }
    int count() const { return count_; }

private:
    const uint8_t* chunk_;
    int count_;
    int index_ = -1;
    uint64_t offset_;
};

// "%2x " for each byte, as one message: the dumps print many of these.
void PrintHexRow(const char* title, const uint8_t* bytes, size_t count)
{
    // Holds 16 groups of three characters and the terminator. After the 16th byte `used` is 48 and
    // the row is sent, so a longer run goes out in several messages on the same line. A count of 0
    // prints the title and the line end.
    char row[16 * 3 + 1];
    size_t used = 0;
    Msg("%s", title);
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(row + used, sizeof row - used, "%2x ", bytes[i]);
        used += 3;
        if (used + 3 >= sizeof row || i + 1 == count) {
            Msg("%s", row);
            used = 0;
        }
    }
    Msg("\n");
}

void PrintRecordBytes(const uint8_t* record) { PrintHexRow("", record, kRecordSize); }

void PrintCountLine(const char* label, const uint8_t* chunk)
{
    Msg("\n%s: Number of Records: %3d (%2x %2x %2x %2x)\n", label, RecordCount(chunk), chunk[0], chunk[1], chunk[2],
        chunk[3]);
}

// PTS of the audio PES header within the first five bytes of a payload, read
// the way the recording's variant stores it; false when there is none.
bool AudioPayloadPts(const DumpEntry& entry, int audioHeaderSize, uint32_t& pts)
{
    // Covers header-only records and payloads that leave the chunk. On each false return `pts`
    // keeps the caller's value.
    if (!entry.payload)
        return false;
    int position = FindAudioPes(entry.payload, static_cast<int>(entry.payloadLength));
    if (position < 0)
        return false;
    const uint8_t* header = entry.payload + position;
    // Counted from the PES header, not from the payload start, so that the stamp readers are given
    // the bytes really left in the payload.
    size_t length = entry.payloadLength - static_cast<uint32_t>(position);
    if (header[3] == 0xC0 && audioHeaderSize == kAudioHeaderDTivo)
        pts = DTivoAudioPts(header, length);
    else
        pts = PesPts(header, length);
    return true;
}

void PrintRows(const uint8_t* bytes, size_t count)
{
    // The last row may be short: 20 bytes print as a row of 16 and a row of 4.
    for (size_t i = 0; i < count; i += 16)
        PrintHexRow("", bytes + i, count - i < 16 ? count - i : 16);
}

} // namespace

void DumpRecordTable(const char* label, const uint8_t* chunk, int audioHeaderSize)
{
    PrintCountLine(label, chunk);
    DumpCursor cursor(chunk);
    DumpEntry entry;
    // The index starts at -1, so index() + 1 is the record about to be read. The limit is tested
    // first, and the loop ends after record 255 without moving the cursor again.
    while (cursor.index() + 1 < kDumpedRecords && cursor.next(entry)) {
        const TyRecord& record = entry.record;
        int size = static_cast<int>(record.size);
        if (record.type == kVideoRecord)
            Msg("%s: #%4d vid (%8d): ", label, cursor.index(), size);
        else if (record.type == kAudioRecord)
            Msg("%s: #%4d aud (%8d): ", label, cursor.index(), size);
        else
            Msg("%s: #%4d %3d (%8d): ", label, cursor.index(), record.type, size);
        PrintRecordBytes(record.bytes);

        uint32_t pts = 0;
        if (record.type == kAudioRecord && AudioPayloadPts(entry, audioHeaderSize, pts)) {
            Msg("\t\tAud PTS: (%d) ", static_cast<int>(pts));
            PrintTime(pts);
            Msg("\n");
        } else if (record.type == kVideoRecord && record.subtype == kVideoPesHeader && entry.payload) {
            // Only the search is held to the first 128 bytes; PesPts is given everything from the
            // header to the end of the payload.
            int searched = static_cast<int>(std::min<uint32_t>(entry.payloadLength, 128));
            int position = FindVideoPes(entry.payload, searched);
            if (position >= 0) {
                pts = PesPts(entry.payload + position, entry.payloadLength - static_cast<uint32_t>(position));
                Msg("\t\tVid PTS: (%d) ", static_cast<int>(pts));
                PrintTime(pts);
                Msg("\n");
            }
        }
    }
}

void DumpChunkHeaders(const char* label, const uint8_t* chunk, ChunkDumpCounters& counters, int audioHeaderSize)
{
    PrintCountLine(label, chunk);
    DumpCursor cursor(chunk);
    DumpEntry entry;
    while (cursor.next(entry)) {
        const TyRecord& record = entry.record;
        int size = static_cast<int>(record.size);

        Msg("%s", kRuler);
        if (record.type == kVideoRecord)
            Msg("#%6d vid (%8d): ", counters.video++, size);
        else if (record.type == kAudioRecord)
            Msg("#%6d aud (%8d): ", counters.audio++, size);
        else
            Msg("#%6d %3d (%8d): ", cursor.index(), record.type, size);
        PrintRecordBytes(record.bytes);

        if (!entry.payload)
            continue;
        const uint8_t* payload = entry.payload;
        uint32_t length = entry.payloadLength;
        if (record.type == kMarkerRecord || record.type == kAudioRecord || record.type == kVideoRecord) {
            PrintHexRow("  Data Start:   ", payload, std::min<uint32_t>(length, 16));
            // Shows the 16 bytes behind the payload, where the next payload should begin, so a
            // wrong length can be spotted. The cursor made sure that `after` is at most
            // kChunkSize, so the subtraction cannot wrap; at the chunk's end the row is empty.
            uint32_t after = entry.payloadOffset + length;
            PrintHexRow("  Next Start:   ", chunk + after, std::min<uint32_t>(kChunkSize - after, 16));
        }

        uint32_t pts = 0;
        if (record.type == kVideoRecord && record.subtype == kVideoSequence) {
            Msg("SEQ B3 B8 Data Start:\n");
            PrintRows(payload, length);
        } else if (record.type == kVideoRecord && record.subtype == kVideoPesHeader && length == kRecordSize) {
            pts = PesPts(payload, length);
            Msg("MUX Video Embedded PES Header: (%d) ", static_cast<int>(pts));
            PrintTime(pts);
            Msg("\n");
        } else if (record.type == kAudioRecord && AudioPayloadPts(entry, audioHeaderSize, pts)) {
            Msg("#2 Audio Embedded PES Header: (%d) ", static_cast<int>(pts));
            PrintTime(pts);
            Msg("\n");
        }

        // These types are done after their hex rows and stamps; the payloads of the others are
        // searched for MPEG headers.
        if (record.type >= 1 && record.type <= 5)
            continue;
        // Written as `i + 3 < length` because `length - 3` would wrap to a huge number for
        // payloads under 3 bytes. Each payload is searched on its own, so a start code split
        // between two records is not found.
        for (uint32_t i = 0; i + 3 < length; ++i) {
            const uint8_t* p = payload + i;
            if (p[0] != 0 || p[1] != 0 || p[2] != 1)
                continue;
            // Sequence, GOP and picture start codes pass; slices and other codes are skipped.
            if (p[3] != 0xB3 && p[3] != 0xB8 && p[3] != 0x00)
                continue;
            Msg("\n*%2X %2X %2X %2X*", p[0], p[1], p[2], p[3]);
            if (p[3] == 0xB3) {
                PrintSequenceHeader(p, length - i);
                // Repeats the record line after the sequence header, but with the index in the
                // chunk, which can differ from the running video number printed above.
                Msg("#%2d (%8d): ", cursor.index(), size);
                PrintRecordBytes(record.bytes);
            } else if (p[3] == 0xB8) {
                Msg("\n");
                PrintGopHeader(p, length - i);
            } else {
                Msg("\n");
                PrintPictureHeader(p, length - i);
            }
        }
    }
    Msg("*****DONE with HEADERS!!!!!\n");
}

} // namespace vexlin
