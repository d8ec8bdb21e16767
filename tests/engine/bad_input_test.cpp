// Damaged input everywhere: random bytes, every truncation of valid headers,
// empty and random files. Each buffer is an exactly sized heap block, so the
// sanitizer build fails on any read outside it; the plain build checks that
// nothing crashes and the verdicts stay sane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mux/MuxNode.h"
#include "engine/readers/InputSelect.h"
#include "engine/readers/TarFileReader.h"
#include "engine/ty/TyFormat.h"

using namespace vexlin;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Every extractor and printer at `data` with `size` bytes to go.
void AllExtractors(const uint8_t* data, size_t size)
{
    int limit = static_cast<int>(size);
    // A search may miss with -1 or hit no later than `last`. With fewer than four bytes `last` is
    // negative, so a miss is the one accepted answer.
    auto found = [](int position, int last) { return position == -1 || (position >= 0 && position <= last); };
    EXPECT_TRUE(found(FindVideoPes(data, limit), limit - 4));
    // An audio start code may be found at offset 4 at the latest, however long the buffer is.
    EXPECT_TRUE(found(FindAudioPes(data, limit), std::min(4, limit - 4)));
    EXPECT_TRUE(found(FindPictureStart(data, limit), limit - 4));
    EXPECT_TRUE(found(FindPictureOrSequence(data, limit), limit - 4));
    // Results that are dropped, as here, have no range to check; these calls matter for the bytes
    // they read.
    PesPts(data, size);
    DTivoAudioPts(data, size);
    int headerLength = PesHeaderLength(data, limit);
    // Nine fixed bytes plus a one-byte count of further header bytes give at most 9 + 255 = 264; 0
    // means no usable header.
    EXPECT_TRUE(headerLength == 0 || (headerLength >= 9 && headerLength <= 264));
    int codingType = PictureCodingType(data, limit);
    EXPECT_TRUE(codingType >= 0 && codingType <= 7);
    TemporalReference(data, limit);
    SequenceSize sequence;
    ReadSequenceSize(data, size, sequence);
    FrameRateCode(data, limit);
    PictureCodingExtension extension;
    ReadPictureCodingExtension(data, limit, extension);
    RepeatFirstField(data, size);
    IsRealPack(data, 0, size);
    PrintSequenceHeader(data, size);
    PrintGopHeader(data, size);
    PrintPictureHeader(data, size);
    int bitRate = 0, sampleRate = 0;
    LayerIIFrameLength(data, size, &bitRate, &sampleRate, true);
    Ac3FrameLength(data, size, &bitRate, &sampleRate);
    AudioFrameLength(kLayerII, data, size);
    AudioFrameLength(kAc3, data, size);
}

// The loop includes the offset equal to the size, so the extractors also get an empty buffer,
// whose pointer may be null. IsRealPack is called again on the whole buffer because it takes a
// position, and a nonzero one is not covered by the tails.
void AtEveryOffset(const Bytes& buffer)
{
    for (size_t offset = 0; offset <= buffer.size(); ++offset) {
        // A block of its own per offset, ending where the buffer ends.
        Bytes tail(buffer.begin() + static_cast<long>(offset), buffer.end());
        AllExtractors(tail.data(), tail.size());
        if (offset < buffer.size())
            IsRealPack(buffer.data(), offset, buffer.size());
    }
}

// Each test gets a fresh fixture, so its random sequence starts from the same seed and a failure
// can be repeated. Adding or removing a draw changes all later data in that test. The recorder
// collects what the printers write at verbosity 3.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEngine();
        engine().verbosity = 3; // the most code runs, and prints, at 3
    }
    void TearDown() override { ResetEngine(); }
    MessageRecorder recorder;
    std::mt19937 random{20261222};
    Bytes RandomBytes(size_t size)
    {
        Bytes bytes(size);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    }
};

} // namespace

TEST_F(BadInput, ExtractorsOnEveryTruncationOfValidHeaders)
{
    // The samples include PES headers with time stamps, sequence, group and picture headers, a
    // pack, and both audio formats. The time stamp bytes 0x21, 0, 5, 0xBF, 0x21 decode to 65536 +
    // 24448 + 16 = 90000, one second.
    const std::vector<Bytes> headers = {
        {0, 0, 1, 0xE0, 0, 0x20, 0x80, 0x80, 5, 0x21, 0, 5, 0xBF, 0x21},
        {0, 0, 1, 0xC0, 0, 0x20, 0x80, 0xC0, 10, 0x31, 0, 5, 0xBF, 0x21, 0x11, 0, 5, 0xBF, 0x21},
        {0, 0, 1, 0xC0, 0x07, 0xEC, 0x21, 0x00, 0x05, 0xBF, 0x21},
        {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF, 0xE0, 0x18},
        {0, 0, 1, 0xB8, 0x84, 0x28, 0x61, 0x00},
        {0, 0, 1, 0, 0, 0x08, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0xC3, 0x80, 0x80},
        {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xFF, 1, 2, 3, 4, 5, 6, 7, 0, 0, 1, 0xBB},
        {0xFF, 0xFD, 0xA4, 0x44},
        {0x0B, 0x77, 0x12, 0x34, 0x1E},
    };
    for (const Bytes& header : headers) {
        // Cutting the end here and the start in AtEveryOffset covers every contiguous piece of a
        // header. The five-byte one gives 1 + 2 + ... + 6 = 21 calls, several of them empty.
        for (size_t length = 0; length <= header.size(); ++length) {
            Bytes cut(header.begin(), header.begin() + static_cast<long>(length));
            AtEveryOffset(cut);
        }
    }
}

TEST_F(BadInput, ExtractorsOnRandomBytes)
{
    // Sizes up to 3 are too small for a planted prefix and the byte after it, so they stay purely
    // random. Steps of one or two let a later plant overwrite part of an earlier one, which also
    // leaves longer runs of zeros.
    for (size_t size : {1, 2, 3, 5, 9, 10, 17, 64, 300}) {
        for (int round = 0; round < 8; ++round) {
            Bytes bytes = RandomBytes(size);
            // Start codes planted at random places make the searches hit.
            for (size_t i = 0; i + 3 < bytes.size(); i += 1 + random() % 7) {
                bytes[i] = 0;
                bytes[i + 1] = 0;
                bytes[i + 2] = 1;
            }
            AtEveryOffset(bytes);
        }
    }
    recorder.clear();
}

TEST_F(BadInput, ChunksOfRandomRecords)
{
    for (int round = 0; round < 40; ++round) {
        Bytes chunk = RandomBytes(kChunkSize);
        // Plausible counts and sizes as well as wild ones.
        int count = round % 4 == 0 ? static_cast<int>(random() % 65536) : static_cast<int>(1 + random() % 1279);
        // The record count is stored low byte first in the chunk's first two bytes.
        chunk[0] = static_cast<uint8_t>(count);
        chunk[1] = static_cast<uint8_t>(count >> 8);
        // Only odd rounds tame the records, and the wild counts fall on rounds divisible by four,
        // so the two never meet. Rounds such as 2 and 6 pair a plausible count with random
        // records.
        if (round % 2) {
            // Records of 16 bytes follow a 4-byte head. The second condition keeps the last
            // touched record inside the chunk if the count asks for more.
            for (int i = 0; i < count && 4 + 16 * (i + 1) <= kChunkSize; ++i) {
                uint8_t* record = &chunk[4 + 16 * i];
                record[0] &= 0x80; // small sizes, header-only flags kept
                record[1] &= 0x07;
                static const uint8_t types[] = {0xE0, 0xC0, 0x20, 0x0E, 3, 1, 0x44};
                record[3] = types[random() % 7];
            }
        }
        int verdict = checkNumRecs(chunk.data());
        EXPECT_TRUE(verdict >= 0 && verdict <= kMaxRecords);
        PayloadWalk walk(chunk.data());
        TyRecord record;
        // Every record that next() returns must have its payload inside the chunk, even when
        // checkNumRecs refused the chunk.
        uint32_t offset = 0;
        while (walk.next(record, offset))
            EXPECT_LE(offset + record.payloadLength(), static_cast<uint32_t>(kChunkSize));
        // A nonzero verdict promises that the finished walk did not overrun. Zero promises
        // nothing, so it is not checked further.
        if (verdict > 0) {
            EXPECT_FALSE(walk.overrun());
        }
        // The dumps run on refused chunks too, with the DTivo audio layout in every third round.
        DumpRecordTable("bad", chunk.data(), round % 3 ? kAudioHeaderStandard : kAudioHeaderDTivo);
        ChunkDumpCounters counters;
        DumpChunkHeaders("bad", chunk.data(), counters, round % 3 ? kAudioHeaderStandard : kAudioHeaderDTivo);
        recorder.clear();
    }
    // Walks over buffers shorter than a chunk.
    for (size_t size : {0, 1, 2, 3, 4, 19, 20, 100}) {
        // The sizes sit around the boundaries: 19 is one byte short of the 4-byte head plus one
        // 16-byte record, and 20 holds them exactly but leaves no room for a payload.
        Bytes bytes = RandomBytes(size);
        PayloadWalk walk(bytes.data(), bytes.size());
        TyRecord record;
        uint32_t offset = 0;
        while (walk.next(record, offset))
            EXPECT_LE(offset + record.payloadLength(), size);
    }
}

TEST_F(BadInput, NodeListsOfRandomPayloads)
{
    for (int round = 0; round < 50; ++round) {
        MuxNode* list = nullptr;
        int nodes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < nodes; ++i) {
            // Sizes from 0 to 11 give empty nodes and nodes too small for a whole header.
            uint32_t size = static_cast<uint32_t>(random() % 12);
            MuxNode* node = random() % 2 ? NewAudioNode(size, static_cast<uint32_t>(random()))
                                         : NewVideoNode(size, static_cast<uint32_t>(random()));
            for (uint32_t k = 0; k < size; ++k)
                node->data[k] = "\xFF\xFD\x0B\x77\x00\x01"[random() % 6];
            AppendNode(&list, node);
        }
        // Each pass works on the list the previous one left, so states that ReAlign itself
        // produces are also fed back to it.
        for (int pass = 0; pass < 4; ++pass)
            ReAlign(list);
        for (MuxNode* node = list; node; node = node->next)
            EXPECT_LE(node->size, node->capacity);
        // This replaces the fixture's level 3, so the dump runs at each verbosity from 0 to 3.
        engine().verbosity = round % 4;
        DumpNodeList(list, "bad");
        FreeNodeList(&list);
        recorder.clear();
    }
    ReAlign(nullptr);
    DumpNodeList(nullptr, "empty");
}

TEST_F(BadInput, ReadersOnEmptyAndRandomFiles)
{
    fs::path dir = fs::temp_directory_path() / ("vexlin_bad_input_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The first three contents are below the four-byte minimum for opening; 511 and 513 lie on
    // either side of a 512-byte tar block.
    std::vector<Bytes> contents = {{}, {0}, {0, 0, 1}, RandomBytes(511), RandomBytes(513), RandomBytes(3000)};
    // Random bytes with octal digits where the tar size fields are.
    Bytes octal = RandomBytes(4096);
    // A tar size field is twelve bytes at offset 124 of its header. Twelve random octal digits can
    // claim up to 68,719,476,735 bytes, far more than the 4096 in the file.
    for (size_t header : {0, 512, 1024, 2048})
        for (size_t i = 124; i < 136; ++i)
            octal[header + i] = static_cast<uint8_t>('0' + random() % 8);
    contents.push_back(octal);
    for (const Bytes& bytes : contents) {
        for (const char* name : {"bad.ty", "bad.tmf"}) {
            std::string path = (dir / name).string();
            // The temporary stream is closed at the end of this statement, so the bytes are on
            // disk before OpenInput looks. Both names are reused, each write replacing the
            // previous content.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::unique_ptr<FileReader> reader;
            InputKind kind;
            OpenInputResult result = OpenInput(path.c_str(), reader, kind);
            if (std::string(name) == "bad.ty") {
                // A .ty file opens whatever its bytes are, once there are four of them. A .tmf
                // file of that size may be refused or opened, so its result is left unchecked.
                EXPECT_EQ(result, bytes.size() < 4 ? OpenInputResult::TooShort : OpenInputResult::Ok);
            } else if (bytes.size() < 4) {
                EXPECT_EQ(result, OpenInputResult::TooShort);
            }
            if (result != OpenInputResult::Ok)
                continue;
            Bytes chunk(kChunkSize);
            uint64_t total = 0;
            // The limit ends the loop if a reader never reports the end of its data.
            for (int reads = 0; reads < 100; ++reads) {
                int count = reader->read(chunk.data(), kChunkSize);
                if (count <= 0)
                    break;
                total += static_cast<uint64_t>(count);
            }
            EXPECT_LE(total, bytes.size());
            // Positions past the end and before the start only must not break it.
            (void)reader->seek(1 << 20);
            (void)reader->seek(-5);
            reader->close();
        }
    }
    fs::remove_all(dir);
}
