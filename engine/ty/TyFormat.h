// The TyStream chunk and record layout: constants, record decoding, the
// payload walk, chunk validation and the record-table dumps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

// The demultiplexer's verdict on the recorder a stream comes from.
enum TivoType { kTivoUndecided = -1, kTivoStandalone = 0, kTivoDTivo = 1, kTivoSeries2 = 2 };

constexpr int kChunkSize = 131072;
constexpr int kRecordSize = 16;
constexpr int kMaxRecords = 1279; // the largest count byte 1 <= 4 allows

constexpr int kVideoRecord = 0xE0;
constexpr int kAudioRecord = 0xC0;
constexpr int kMarkerRecord = 0x20;
constexpr int kHdRecord = 0x0E;

// Video subtypes.
constexpr int kVideoPesHeader = 6;
constexpr int kVideoSequence = 7;
constexpr int kVideoFrameStartA = 10;
constexpr int kVideoFrameStartB = 11;
constexpr int kVideoSequenceEnd = 8;
constexpr int kVideoCounted = 2;

// Audio subtypes.
constexpr int kAudioContinue = 2;
constexpr int kAudioContinueB = 4;
constexpr int kAudioPacketStart = 3;
constexpr int kAudioPacketStartB = 9;

// PES header sizes of the audio variants.
constexpr int kAudioHeaderStandard = 16; // standalone, Series2, HD
constexpr int kAudioHeaderDTivo = 11;
constexpr int kAudioHeaderAc3 = 14;

// One decoded 16-byte record.
struct TyRecord {
    const uint8_t* bytes = nullptr; // the 16 record bytes
    uint32_t size = 0;              // 20-bit payload size field
    int subtype = 0;
    int type = 0;
    bool headerOnly = false;        // types 1-5 and 14 with bit 7 of byte 0 set
    uint32_t payloadLength() const { return headerOnly ? 0 : size; }
};

inline int RecordCount(const uint8_t* chunk) { return chunk[0] + 256 * chunk[1]; }
TyRecord DecodeRecord(const uint8_t* record);
// Bytes 5-7 of a record.
uint32_t RecordByteCount(const uint8_t* record);
// Bytes 10-12 of the last record of the table.
uint32_t ChunkSequenceValue(const uint8_t* chunk);
// F5 46 7A BD.
bool IsChunksStart(const uint8_t* chunk);
// True for the types whose bit 7 of byte 0 may mark a header-only record.
inline bool IsHeaderCapable(int type) { return (type >= 1 && type <= 5) || type == 14; }

// Walks the records of a chunk in table order with the offset of each
// payload. Stops (and reports `overrun`) at a record whose payload would
// leave the chunk, so that callers never read outside it, whether or not the
// chunk was validated first.
class PayloadWalk {
public:
    explicit PayloadWalk(const uint8_t* chunk, size_t chunkLength = kChunkSize);

    // The next record; false after the last one.
    bool next(TyRecord& record, uint32_t& payloadOffset);
    int index() const { return index_; } // index of the record last returned
    int count() const { return count_; }
    bool overrun() const { return overrun_; }
    uint32_t offset() const { return offset_; } // where the next payload starts

private:
    const uint8_t* chunk_;
    size_t length_;
    int count_;
    int index_ = -1;
    uint32_t offset_;
    bool overrun_ = false;
};

// The record count (1..1279) when the chunk is acceptable, 0 otherwise.
int checkNumRecs(const uint8_t* chunk);
// The same verdict without a message (a chunks-start chunk is not acceptable).
int SoundRecordCount(const uint8_t* chunk);

// Diagnostic listing of a record table. `audioHeaderSize` (16 or 11) says how
// MPEG audio PES headers are read.
void DumpRecordTable(const char* label, const uint8_t* chunk, int audioHeaderSize = kAudioHeaderStandard);

// Running numbers of the video and audio records dumped so far, kept by the
// demultiplexer that dumps.
struct ChunkDumpCounters {
    int video = 0;
    int audio = 0;
};
void DumpChunkHeaders(const char* label, const uint8_t* chunk, ChunkDumpCounters& counters,
                      int audioHeaderSize = kAudioHeaderStandard);

} // namespace vexlin
