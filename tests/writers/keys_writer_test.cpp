// The key file writer: frame records with the sizes of the last sequence
// header, the magic only before the first frame record, the records written
// at close, the source kind and a record on disk as soon as it is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/writers/Keys.h"
#include "tests/writers/KeyFileParse.h"

namespace vexlin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::KeyFile;
using test::KeyRecord;
using test::ReadKeyFile;

// A sequence header of the given size and aspect code.
Bytes SequenceHeader(int width, int height, int aspect)
{
    // Width and height have 12 bits each and share the sixth byte, so both must stay below 4096:
    // 720 by 576 is 0x2D0 and 0x240 and gives 0x2D, 0x02, 0x40.
    return {0x00,
            0x00,
            0x01,
            0xB3,
            static_cast<uint8_t>(width >> 4),
            static_cast<uint8_t>(((width & 0x0F) << 4) | (height >> 8)),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>((aspect << 4) | 0x04),
            0xFF,
            0xFF,
            0xE0,
            0x18};
}

// Byte 5 has just the time-code marker bit set, which an MPEG GOP header requires.
Bytes Gop() { return {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00}; }

// A picture header of the coding type (1 I, 2 P, 3 B) and a slice.
Bytes Picture(int codingType, uint8_t fill)
{
    return {0x00, 0x00, 0x01, 0x00, 0x00, static_cast<uint8_t>(codingType << 3), 0xFF, 0xF8,
            0x00, 0x00, 0x01, 0x01, fill, fill, fill, 0x00};
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

MuxNode* Video(const Bytes& bytes, uint32_t pts, int64_t chunkOffset)
{
    MuxNode* node = NewVideoNode(static_cast<uint32_t>(bytes.size()), pts);
    std::memcpy(node->data, bytes.data(), bytes.size());
    node->chunkOffset = chunkOffset;
    return node;
}

class KeysWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEngine();
        // The process id keeps test programs running side by side out of each other's folder;
        // whatever an earlier run with the same id left behind is cleared before use.
        dir_ = fs::path(::testing::TempDir()) / ("keys_writer_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        base_ = (dir_ / "show").string();
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        ResetEngine();
    }
    std::string keyPath() const { return base_ + ".key"; }

    fs::path dir_;
    std::string base_;
};

TEST_F(KeysWriter, FrameRecordsTakeTheLastSequenceHeaderAndStartAtThePicture)
{
    KEYS keys;
    keys.sourcePath = "/recordings/show.ty";
    std::vector<int64_t> bad = {262144, int64_t{5} << 32};
    // The writer holds a pointer, so the list has to live until close, which turns each entry into
    // one record.
    keys.badChunks = &bad;
    ASSERT_EQ(keys.open(base_.c_str()), 0);
    EXPECT_FALSE(keys.secondFile.isOpen());
    EXPECT_EQ(keys.start(), 1);

    const Bytes first = Picture(1, 0x11), second = Picture(1, 0x22), third = Picture(1, 0x33);
    // An I-frame before any sequence header, one after a 720x576 header with
    // aspect code 3, one without a header of its own; a P-frame and audio
    // in between leave no record.
    keys.process(Video(Join({Gop(), first}), 1000, -1));
    // This offset lies above 32 bits, so a position cut to an int would show.
    keys.process(Video(Join({SequenceHeader(720, 576, 3), Gop(), second}), 4003, (int64_t{1} << 32) + 393216));
    keys.process(Video(Picture(2, 0x44), 7006, 524288));
    MuxNode* audio = NewAudioNode(4, 7006);
    keys.process(audio);
    // A finish in mid-run must disturb neither the record numbers nor the remembered size of 720
    // by 576.
    keys.finish(0);
    // The tag is the stamp's 32 bits read as signed: 0xFFFFFFF0 becomes -16. The records written
    // at close carry -1 for a bad chunk, -2 for the source path and -3 for the source kind.
    keys.process(Video(Join({Gop(), third}), 0xFFFFFFF0u, 655360));
    keys.close();

    KeyFile file = ReadKeyFile(keyPath());
    EXPECT_TRUE(file.readable);
    EXPECT_TRUE(file.magic);
    const std::string path = "/recordings/show.ty";
    struct Expected {
        // Vertical comes before horizontal, the reverse of SequenceHeader's arguments. A record
        // made before any sequence header has 480, 480 and aspect 2. A bad chunk's payload is its
        // offset divided by 131072, low byte first, so 262144 gives 2.
        int32_t tag, vertical, horizontal, aspect;
        int64_t position;
        Bytes payload;
    } expected[] = {
        {1000, 480, 480, 2, -1, first},
        {4003, 576, 720, 3, (int64_t{1} << 32) + 393216, second},
        {static_cast<int32_t>(0xFFFFFFF0u), 576, 720, 3, 655360, third},
        {-1, 0, 0, 0, 0, {2, 0, 0, 0}},
        {-1, 0, 0, 0, 0, {0x00, 0x80, 0x02, 0x00}}, // (5 << 32) / 131072 = 163840
        {-2, 0, 0, 0, 0, Bytes(path.begin(), path.end())},
        {-3, 0, 0, 0, 0, {'T', 'Y', 0}},
    };
    // Record 5 is the path; its terminating zero is part of the payload.
    expected[5].payload.push_back(0);
    // Fatal on a wrong count, since the loop indexes expected by the file's records.
    ASSERT_EQ(file.records.size(), std::size(expected));
    for (size_t i = 0; i < file.records.size(); ++i) {
        SCOPED_TRACE(i);
        const KeyRecord& record = file.records[i];
        EXPECT_EQ(record.index, static_cast<int32_t>(i));
        EXPECT_EQ(record.tag, expected[i].tag);
        EXPECT_EQ(record.vertical, expected[i].vertical);
        EXPECT_EQ(record.horizontal, expected[i].horizontal);
        EXPECT_EQ(record.aspect, expected[i].aspect);
        EXPECT_EQ(record.position, expected[i].position);
        EXPECT_EQ(record.payload, expected[i].payload);
    }
}

// The last three values of the 32-bit clock are the closing records' tags:
// a frame stamped there is recorded just before them, still a frame record.
TEST_F(KeysWriter, NoFrameRecordTakesAClosingRecordsTag)
{
    KEYS keys;
    ASSERT_EQ(keys.open(base_.c_str()), 0);
    const uint32_t stamps[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFCu, 0xFFFFFFFBu};
    for (uint32_t stamp : stamps)
        keys.process(Video(Join({Gop(), Picture(1, 0x77)}), stamp, 0));
    keys.close();
    KeyFile file = ReadKeyFile(keyPath());
    ASSERT_EQ(file.records.size(), std::size(stamps) + 2);
    const int32_t expected[] = {-4, -4, -4, -4, -5, -2, -3};
    for (size_t i = 0; i < file.records.size(); ++i)
        EXPECT_EQ(file.records[i].tag, expected[i]) << i;
}

TEST_F(KeysWriter, EachRecordIsInTheFileAsSoonAsItIsWritten)
{
    KEYS keys;
    ASSERT_EQ(keys.open(base_.c_str()), 0);
    const Bytes picture = Picture(1, 0x55);
    keys.process(Video(Join({SequenceHeader(352, 240, 2), Gop(), picture}), 9000, 0));
    // The file is read before close on purpose: ReadKeyFile finds just what has left the writer's
    // buffers by now.
    keys.finish(0);
    // The run goes on; a reader of the file already finds the record.
    KeyFile file = ReadKeyFile(keyPath());
    EXPECT_TRUE(file.readable);
    EXPECT_TRUE(file.magic);
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].tag, 9000);
    EXPECT_EQ(file.records[0].payload, picture);
    keys.close();
}

TEST_F(KeysWriter, WithoutAnIFrameTheFileHoldsOnlyTheClosingRecordsAndNoMagic)
{
    MessageRecorder messages;
    KEYS keys;
    // The mixed-case ending keeps its spelling in the path record but yields the kind TMF.
    keys.sourcePath = "show.TmF";
    ASSERT_EQ(keys.open(base_.c_str()), 0);
    keys.process(Video(Picture(2, 0x66), 1000, 0));
    MuxNode* odd = NewVideoNode(4, 0);
    odd->kind = 3;
    keys.process(odd); // dropped with a message
    keys.close();
    EXPECT_EQ(messages.text(), "Key ERROR: We got a bad internal packet type somehow?\n");

    KeyFile file = ReadKeyFile(keyPath());
    EXPECT_TRUE(file.readable);
    // The magic goes in front of the first frame record, and the lone P-frame makes none; the
    // closing records then number from 0.
    EXPECT_FALSE(file.magic);
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].index, 0);
    EXPECT_EQ(file.records[0].tag, -2);
    EXPECT_EQ(file.records[0].payload, (Bytes{'s', 'h', 'o', 'w', '.', 'T', 'm', 'F', 0}));
    EXPECT_EQ(file.records[1].index, 1);
    EXPECT_EQ(file.records[1].tag, -3);
    EXPECT_EQ(file.records[1].payload, (Bytes{'T', 'M', 'F', 0}));
}

TEST(KeysSourceKind, TmfByNameThenProgramStreamThenTy)
{
    struct Case {
        const char* path;
        InputKind input;
        const char* kind;
    } cases[] = {
        {"a.tmf", InputKind::TyStream, "TMF"},    {"A.TMF", InputKind::ProgramStream, "TMF"},
        {"tmf", InputKind::TyStream, "TMF"},      {"a.tmf.ty", InputKind::TyStream, "TY"},
        {"a.ty", InputKind::ProgramStream, "VOB"}, {"a.vob", InputKind::TyStream, "TY"},
        {"", InputKind::TyStream, "TY"},          {"mf", InputKind::ProgramStream, "VOB"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(KEYS::SourceKind(c.path, c.input), c.kind) << c.path;
}

} // namespace
} // namespace vexlin
