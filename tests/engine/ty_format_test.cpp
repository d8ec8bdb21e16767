// TyStream record decoding, chunk validation, the payload walk and the dumps.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/ty/TyFormat.h"

using namespace vexlin;
using Bytes = std::vector<uint8_t>;

namespace {

// A chunk built from records of (type, subtype, size); payloads are filled
// with `fill` behind the table.
struct RecordEntry {
    int type;
    // Must stay within 0 to 15: it is ORed unmasked into the low half of byte 2, so a larger value
    // would spill into the size bits.
    int subtype;
    // Only the low 20 bits reach the record, so 0xFFFFF (1048575) is the largest size a test can
    // ask for.
    uint32_t size;
    uint8_t byte0Flag = 0; // ORed into byte 0
};

// The layout is the record count with its low byte first, two fixed bytes, 16 bytes per record,
// then the payloads in table order; what is left stays zero. The table itself has to fit in the
// chunk, but payload sizes may exceed it, which the damaged-chunk tests rely on.
Bytes MakeChunk(const std::vector<RecordEntry>& records, uint8_t fill = 0x55)
{
    Bytes chunk(kChunkSize, 0);
    size_t count = records.size();
    chunk[0] = static_cast<uint8_t>(count & 0xFF);
    chunk[1] = static_cast<uint8_t>(count >> 8);
    chunk[2] = 0x12;
    chunk[3] = 0x34;
    size_t offset = 4 + 16 * count;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* record = &chunk[4 + 16 * i];
        const RecordEntry& entry = records[i];
        // The 20-bit size is spread over two and a half bytes, highest bits first, and the subtype
        // takes the remaining half. Size 0x12345 with subtype 0xB gives 12 34 5B, the bytes that
        // DecodeRecordFields reads back.
        record[0] = static_cast<uint8_t>((entry.size >> 12) | entry.byte0Flag);
        record[1] = static_cast<uint8_t>(entry.size >> 4);
        record[2] = static_cast<uint8_t>((entry.size & 0xF) << 4 | entry.subtype);
        record[3] = static_cast<uint8_t>(entry.type);
        // A header-only record owns no payload bytes, so the offset must not move for it;
        // otherwise the payloads behind it would land where no reader looks for them.
        bool headerOnly = IsHeaderCapable(entry.type) && (record[0] & 0x80);
        if (!headerOnly) {
            // The second condition stops the fill at the end of the chunk, while the offset still
            // advances by the full declared size. Later payloads are then not written at all.
            for (uint32_t k = 0; k < entry.size && offset + k < chunk.size(); ++k)
                chunk[offset + k] = fill;
            offset += entry.size;
        }
    }
    return chunk;
}

class TyFormat : public ::testing::Test {
protected:
    // Tests change engine().verbosity, which is shared state, so it is reset on both sides of each
    // test and no setting leaks into the next.
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

} // namespace

TEST_F(TyFormat, DecodeRecordFields)
{
    const uint8_t record[16] = {0x12, 0x34, 0x5B, 0xE0, 0, 0x01, 0x02, 0x03, 0, 0, 0xAA, 0xBB, 0xCC, 0, 0, 0};
    TyRecord decoded = DecodeRecord(record);
    EXPECT_EQ(decoded.size, 0x12345u);
    EXPECT_EQ(decoded.subtype, 0xB);
    EXPECT_EQ(decoded.type, 0xE0);
    EXPECT_FALSE(decoded.headerOnly);
    // The count comes from bytes 5 to 7 (01 02 03); AA BB CC at bytes 10 to 12 would show up here
    // if the wrong field were read.
    EXPECT_EQ(RecordByteCount(record), 0x010203u);

    Bytes chunk = MakeChunk({{0xE0, 2, 10}, {0xC0, 3, 10}});
    // Bytes 10 to 12 of the second and last record hold the sequence value, high byte first.
    chunk[4 + 16 + 10] = 0x01;
    chunk[4 + 16 + 11] = 0x02;
    chunk[4 + 16 + 12] = 0x03;
    EXPECT_EQ(ChunkSequenceValue(chunk.data()), 0x010203u);
    // The count becomes 0xFF02, or 65282 records, whose table would need 1044516 bytes. The value
    // falls back to 0 instead of being read from there.
    chunk[1] = 0xFF; // a table that would leave the chunk
    EXPECT_EQ(ChunkSequenceValue(chunk.data()), 0u);
    const uint8_t start[4] = {0xF5, 0x46, 0x7A, 0xBD};
    EXPECT_TRUE(IsChunksStart(start));
}

TEST_F(TyFormat, CheckNumRecsCountLimits)
{
    engine().verbosity = 1;
    Bytes chunk = MakeChunk({{0xE0, 2, 100}});
    EXPECT_EQ(checkNumRecs(chunk.data()), 1);

    chunk[0] = 0;
    chunk[1] = 0;
    EXPECT_EQ(checkNumRecs(chunk.data()), 0);
    // A high byte of 5 means 1280 records with a low byte of 0 and 1535 with 0xFF. Both are
    // refused, while CheckNumRecsSizeBound shows that 1279 still passes.
    for (int first : {0, 0xFF}) {
        chunk[0] = static_cast<uint8_t>(first);
        chunk[1] = 5;
        EXPECT_EQ(checkNumRecs(chunk.data()), 0) << first;
    }
    Bytes start = MakeChunk({{0xE0, 2, 100}});
    // Read as a count, F5 46 is 0x46F5 = 18165, the number in the first message. The start marker
    // is then named in a message of its own and the result is 0.
    start[0] = 0xF5;
    start[1] = 0x46;
    start[2] = 0x7A;
    start[3] = 0xBD;
    engine().verbosity = 2;
    MessageRecorder recorder;
    EXPECT_EQ(checkNumRecs(start.data()), 0);
    EXPECT_EQ(recorder.text(), "\ncheckNumRecs: Number of Records: 18165 (f5 46 7a bd)\n"
                               "Found a 'chunks start' record (f5 46 7a bd)\n");
}

TEST_F(TyFormat, CheckNumRecsSizeBound)
{
    // 1279 records whose payloads fill the chunk exactly.
    const uint32_t room = kChunkSize - 4 - 16 * 1279;
    std::vector<RecordEntry> records(1279, RecordEntry{0xE0, 2, 0});
    // One record carries the whole payload and the other 1278 have size 0. The room is 131072 - 4
    // - 20464 = 110604 bytes.
    records[0].size = room;
    Bytes exact = MakeChunk(records);
    EXPECT_EQ(checkNumRecs(exact.data()), 1279);

    // One byte more makes the total 131073, the figure in the expected message.
    records[0].size = room + 1;
    Bytes over = MakeChunk(records);
    engine().verbosity = 1;
    MessageRecorder recorder;
    EXPECT_EQ(checkNumRecs(over.data()), 0);
    EXPECT_TRUE(recorder.contains("checkNumRecs: The size is wrong at 131073 bytes...\n")) << recorder.text();
    recorder.clear();
    // Verbosity silences the message but must not alter the verdict.
    engine().verbosity = 0;
    EXPECT_EQ(checkNumRecs(over.data()), 0);
    EXPECT_EQ(recorder.text(), "");
}

TEST_F(TyFormat, HeaderOnlyRecords)
{
    // Bit 7 of byte 0 makes a type-3 record header only: its huge size field
    // is ignored. In a video record the same bytes are a payload size.
    Bytes headerOnly = MakeChunk({{3, 0, 0x8000, 0x80}, {0xE0, 2, 100}});
    EXPECT_EQ(checkNumRecs(headerOnly.data()), 2);
    Bytes video = MakeChunk({{0xE0, 0, 0x8000, 0x80}, {0xE0, 2, 100}});
    // Size 0x8000 puts 0x08 in byte 0 and the flag makes it 0x88, so the field reads 0x88000 =
    // 557056, far more than a chunk holds.
    EXPECT_GE(DecodeRecord(&video[4]).size, 524288u);
    EXPECT_EQ(checkNumRecs(video.data()), 0);
    // Type 14 also may be header only; type 6 may not.
    Bytes hd = MakeChunk({{14, 0, 0, 0x80}});
    EXPECT_EQ(checkNumRecs(hd.data()), 1);
    Bytes six = MakeChunk({{6, 0, 0, 0x80}});
    // With the flag taken as a size bit, byte 0 = 0x80 means 524288 bytes, so the chunk is
    // refused.
    EXPECT_EQ(checkNumRecs(six.data()), 0);

    engine().verbosity = 3;
    MessageRecorder recorder;
    // The header-only record adds nothing to the total: 8 + 16 = 24 payload bytes, and 4 + 48 + 24
    // = 76 used. Not filling the chunk is reported but is no reason to refuse it, so the count of
    // 3 still comes back.
    Bytes mixed = MakeChunk({{3, 0, 0, 0x80}, {5, 0, 8}, {0xC0, 3, 16}});
    EXPECT_EQ(checkNumRecs(mixed.data()), 3);
    EXPECT_TRUE(recorder.contains("We got a 3 and it is header only!\nWe got a 5 and it has body as well!\n"
                                  "checkNumRecs: BAD realSize = 24 ==> (76 == 131072)\n"))
        << recorder.text();
}

TEST_F(TyFormat, PayloadWalkStaysInsideTheChunk)
{
    Bytes chunk = MakeChunk({{0xE0, 7, 100}, {3, 0, 500, 0x80}, {0xC0, 3, 16}, {0x20, 15, 4}});
    PayloadWalk walk(chunk.data());
    TyRecord record;
    uint32_t offset = 0;
    std::vector<std::pair<int, uint32_t>> seen;
    // The offset is compared only for records that have a payload; for the others a 0 is stored in
    // its place.
    while (walk.next(record, offset))
        seen.push_back({record.type, record.payloadLength() ? offset : 0});
    const uint32_t base = 4 + 16 * 4;
    EXPECT_EQ(seen, (std::vector<std::pair<int, uint32_t>>{{0xE0, base}, {3, 0}, {0xC0, base + 100},
                                                            {0x20, base + 116}}));
    EXPECT_FALSE(walk.overrun());
    // The walk ends just behind the last payload: 100 + 16 + 4 = 120 bytes past the table, with
    // nothing added for the header-only record.
    EXPECT_EQ(walk.offset(), base + 120);

    // A record whose payload would leave the chunk ends the walk there.
    Bytes damaged = MakeChunk({{0xE0, 2, 100}, {0xE0, 2, 0xFFFFF}, {0xC0, 3, 16}});
    PayloadWalk cut(damaged.data());
    int records = 0;
    while (cut.next(record, offset))
        ++records;
    // The third record would fit by its own size, but its start depends on the broken one before
    // it, so it is not returned either.
    EXPECT_EQ(records, 1);
    EXPECT_TRUE(cut.overrun());

    // A count whose table would not even fit.
    Bytes huge = MakeChunk({});
    // 65535 records would need a table of 1048564 bytes.
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    PayloadWalk tooMany(huge.data());
    while (tooMany.next(record, offset))
        ++records;
    EXPECT_TRUE(tooMany.overrun());

    // A short buffer: two records fit, the third and the payload area do not.
    Bytes small(40, 0);
    small[0] = 3;
    PayloadWalk shortWalk(small.data(), small.size());
    records = 0;
    while (shortWalk.next(record, offset))
        ++records;
    // The table needs 4 + 48 = 52 bytes and the buffer has 40. Even the two records that fit are
    // withheld.
    EXPECT_EQ(records, 0);
    EXPECT_TRUE(shortWalk.overrun());
}

TEST_F(TyFormat, DumpRecordTable)
{
    // A DTivo audio header (PTS 90000 at byte 6) and a video PES header record.
    Bytes chunk = MakeChunk({{0xC0, 3, 11}, {0xE0, 6, 16}, {0x20, 15, 4}});
    // The last five bytes are the PTS with its marker bits: 00 05 gives 2 * 32768 = 65536 and BF
    // 21 gives 24464, together 90000, or one second at 90 kHz.
    const uint8_t audio[11] = {0, 0, 1, 0xC0, 0, 0, 0x21, 0x00, 0x05, 0xBF, 0x21};
    std::copy(audio, audio + 11, chunk.begin() + 4 + 48);
    // The same PTS sits at byte 9 here, behind the flag bytes and the header length of 5.
    const uint8_t video[16] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0x00, 0x05, 0xBF, 0x21, 0, 0};
    std::copy(video, video + 16, chunk.begin() + 4 + 48 + 11);
    MessageRecorder recorder;
    DumpRecordTable("test", chunk.data(), kAudioHeaderDTivo);
    // The four hex values in the first line are the chunk's opening bytes. Type 0x20 has no short
    // name in the table and appears as decimal 32.
    EXPECT_EQ(recorder.text(),
              "\ntest: Number of Records:   3 ( 3  0 12 34)\n"
              "test: #   0 aud (      11):  0  0 b3 c0  0  0  0  0  0  0  0  0  0  0  0  0 \n"
              "\t\tAud PTS: (90000) 00:00:01.000\n"
              "test: #   1 vid (      16):  0  1  6 e0  0  0  0  0  0  0  0  0  0  0  0  0 \n"
              "\t\tVid PTS: (90000) 00:00:01.000\n"
              "test: #   2  32 (       4):  0  0 4f 20  0  0  0  0  0  0  0  0  0  0  0  0 \n");
}

TEST_F(TyFormat, DumpsOfDamagedChunksStayInside)
{
    // Every payload leaves the chunk, and the table lists more than 256.
    std::vector<RecordEntry> records(300, RecordEntry{0xE0, 7, 0xFFFFF});
    Bytes chunk = MakeChunk(records);
    MessageRecorder recorder;
    DumpRecordTable("bad", chunk.data());
    EXPECT_TRUE(recorder.contains("bad: #   0 vid ( 1048575)"));
    // The table listing stops after 256 rows, numbers 0 to 255, whereas DumpChunkHeaders below
    // counts all 300 records.
    EXPECT_TRUE(recorder.contains("bad: # 255 vid"));
    EXPECT_FALSE(recorder.contains("bad: # 256 vid"));
    ChunkDumpCounters counters;
    DumpChunkHeaders("bad", chunk.data(), counters);
    EXPECT_EQ(counters.video, 300);
    Bytes all(kChunkSize, 0xFF);
    DumpRecordTable("ff", all.data());
    DumpChunkHeaders("ff", all.data(), counters);
    EXPECT_TRUE(recorder.contains("*****DONE with HEADERS!!!!!\n"));
}

TEST_F(TyFormat, DumpChunkHeadersDecodesVideoHeaders)
{
    // A sequence header, a GOP header and a picture header, 12 + 8 + 8 = 28 bytes. 2D 01 E0 packs
    // two 12-bit sizes, 0x2D0 = 720 and 0x1E0 = 480; the low half of 0x24 is frame rate code 4;
    // the picture's 00 08 holds temporal reference 0 and coding type 1.
    const Bytes sequence = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF, 0xE0, 0x18,
                            0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00, 0, 0, 1, 0, 0, 0x08, 0xFF, 0xF8};
    Bytes chunk = MakeChunk({{0xE0, 7, static_cast<uint32_t>(sequence.size())}, {0xC0, 3, 4}});
    std::copy(sequence.begin(), sequence.end(), chunk.begin() + 4 + 32);
    ChunkDumpCounters counters;
    // Rows are numbered from the caller's counters, one per kind, so numbering can run on from
    // chunk to chunk: the audio row is number 7 and the counter ends at 8.
    counters.audio = 7;
    MessageRecorder recorder;
    DumpChunkHeaders("hdr", chunk.data(), counters);
    const std::string& text = recorder.text();
    EXPECT_TRUE(recorder.contains("#     0 vid (      28):  0  1 c7 e0 ")) << text;
    EXPECT_TRUE(recorder.contains("#     7 aud (       4):  0  0 43 c0 ")) << text;
    EXPECT_TRUE(recorder.contains("SEQ B3 B8 Data Start:\n 0  0  1 b3 2d  1 e0 24 ff ff e0 18  0  0  1 b8 \n"));
    EXPECT_TRUE(recorder.contains("\n* 0  0  1 B3*\n\tSequence Code = 0x1B3\n\tHorz size = 0x2D0 (720)\n"));
    EXPECT_TRUE(recorder.contains("\tFrame Rate = 0x4 == 29.97\n# 0 (      28): "));
    EXPECT_TRUE(recorder.contains("\n* 0  0  1 B8*\nGOP Code = 0x1B8\n"));
    EXPECT_TRUE(recorder.contains("\n* 0  0  1  0*\n\t\t\t\t\t\tTemporal Reference = 0x0 (0)\n"
                                  "\t\t\t\t\t\tPicture Coding Type = 0x1 (1) I\n"));
    EXPECT_TRUE(recorder.contains("  Data Start:    0  0  1 b3 "));
    EXPECT_EQ(counters.video, 1);
    EXPECT_EQ(counters.audio, 8);
    // The closing line is 28 characters long, so this checks that nothing is printed after it.
    EXPECT_EQ(text.substr(text.size() - 28), "*****DONE with HEADERS!!!!!\n");
}
