// Cutdesk's key file reader on small key files built byte by byte: the
// version check and its messages, the sparse index, the records after the
// key records, fetching and finding key records, damaged files, and the
// time text conversions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"
#include "engine/cuts/CutList.h"
#include "tests/cutdesk/KeyFileBuild.h"

namespace vexlin::cutdesk {
namespace {

namespace fs = std::filesystem;
using test::KeyFileBytes;

class KeyFileTest : public ::testing::Test {
protected:
    KeyFileTest() : dir_(fs::path(::testing::TempDir()) / ("keyfile_test_" + std::to_string(getpid())))
    {
        fs::create_directories(dir_);
    }
    ~KeyFileTest() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const KeyFileBytes& bytes)
    {
        const std::string path = (dir_ / name).string();
        bytes.write(path);
        return path;
    }

    // Opens and scans; the index the scan returned.
    int load(KeyFile& file, const std::string& path, std::vector<int>* heard = nullptr)
    {
        EXPECT_EQ(file.open(path), KeyFileError::None) << path;
        return file.buildKeySamples([heard](int index) {
            if (heard)
                heard->push_back(index);
        });
    }

    fs::path dir_;
};

TEST_F(KeyFileTest, VersionCheckGivesTheThreeMessages)
{
    struct Case {
        std::string magic;
        KeyFileError error;
    };
    const std::vector<Case> cases = {
        {"KFIDX005", KeyFileError::WrongVersion},
        {"KFIDX", KeyFileError::WrongVersion}, // the prefix, then nothing
        {"KFIDY006", KeyFileError::NotKeyFile},
        {"KFI", KeyFileError::NotKeyFile},
        {"", KeyFileError::NotKeyFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magic);
        KeyFileBytes bytes(c.magic);
        if (c.magic.size() == 8)
            bytes.keys(3);
        KeyFile file;
        EXPECT_EQ(file.open(write("version.key", bytes)), c.error);
        EXPECT_FALSE(file.isOpen());
    }
    KeyFile file;
    EXPECT_EQ(file.open((dir_ / "missing.key").string()), KeyFileError::NotFound);
    EXPECT_EQ(file.open(dir_.string()), KeyFileError::NotFound); // a folder is no file

    EXPECT_EQ(KeyFileMessage(KeyFileError::NotFound, "a.key"), "Input file a.key not found\n");
    EXPECT_EQ(KeyFileMessage(KeyFileError::NotKeyFile, "a.key"), "ERROR: Input file a.key is NOT Cutdesk Key File.\n");
    EXPECT_EQ(KeyFileMessage(KeyFileError::WrongVersion, "a.key"),
              "ERROR: Input Key File a.key is the wrong version.\r\n\r\nPlease rebuild the key file.\r\n\r\n"
              "This will not effect an existing .cut file only the a new .key file is needed.");
    EXPECT_EQ(KeyFileMessage(KeyFileError::None, "a.key"), "");
    // A path longer than any fixed buffer comes through whole.
    const std::string longPath(5000, 'p');
    EXPECT_EQ(KeyFileMessage(KeyFileError::NotFound, longPath), "Input file " + longPath + " not found\n");
}

TEST_F(KeyFileTest, AFailedOpenLeavesTheLoadedFileUsable)
{
    KeyFile file;
    const std::string good = write("good.key", KeyFileBytes().keys(60).sourcePath("/r/show.ty").sourceKind("TY"));
    ASSERT_EQ(load(file, good), 59);
    EXPECT_EQ(file.open(write("old.key", KeyFileBytes("KFIDX005").keys(2))), KeyFileError::WrongVersion);
    EXPECT_EQ(file.open((dir_ / "missing.key").string()), KeyFileError::NotFound);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.path(), good);
    EXPECT_EQ(file.lastKeyIndex(), 59);
    EXPECT_EQ(file.sourcePath(), "/r/show.ty");
    KeyRecordHeader header;
    std::vector<uint8_t> data;
    ASSERT_TRUE(file.fetchKeyRecord(55, &header, &data));
    EXPECT_EQ(data[4], 55);

    // Opening another replaces everything the first one gave.
    ASSERT_EQ(load(file, write("other.key", KeyFileBytes().keys(2))), 1);
    EXPECT_EQ(file.sourcePath(), "");
    EXPECT_EQ(file.sourceKind(), SourceKind::Unknown);
    EXPECT_EQ(file.samples().size(), 1u);
}

TEST_F(KeyFileTest, OneSampleForEveryFiftyKeyRecords)
{
    struct Case {
        int keys;
        std::vector<int> samples;
    };
    for (const Case& c : std::vector<Case>{{1, {0}}, {50, {0}}, {51, {0, 50}}, {101, {0, 50, 100}}}) {
        SCOPED_TRACE(c.keys);
        KeyFile file;
        std::vector<int> heard;
        EXPECT_EQ(load(file, write("n.key", KeyFileBytes().keys(c.keys).sourceKind("TY")), &heard), c.keys - 1);
        std::vector<int> indexes;
        for (const KeySample& sample : file.samples())
            indexes.push_back(sample.index);
        EXPECT_EQ(indexes, c.samples);
        EXPECT_EQ(heard, c.samples);
        // Each sample points at its own record's header: 8 + 38 bytes per record.
        for (const KeySample& sample : file.samples()) {
            EXPECT_EQ(sample.headerOffset, 8u + 38u * static_cast<uint64_t>(sample.index));
            EXPECT_EQ(sample.pts, 900000u + 45045u * static_cast<uint32_t>(sample.index));
        }
    }
}

TEST_F(KeyFileTest, GeometryAndTheRecordsAfterTheKeys)
{
    KeyFileBytes bytes;
    bytes.record(3003, {0, 0, 1, 0}, 576, 704, 3, 0x123456789ULL).keys(2);
    // Tags of the special records with a picture size are key records.
    bytes.record(static_cast<uint32_t>(-1), {0, 0, 1, 0}, 480, 720);
    bytes.record(static_cast<uint32_t>(-2), {0, 0, 1, 0}, 0, 720);
    bytes.badChunk(7).badChunk(3).badChunk(0x01020304).sourcePath("/media/tivo/Show (1).ty").sourceKind("VOB");
    KeyFile file;
    ASSERT_EQ(file.open(write("g.key", bytes)), KeyFileError::None);
    EXPECT_EQ(file.width(), 704);
    EXPECT_EQ(file.height(), 576);
    EXPECT_EQ(file.aspect(), 3);
    EXPECT_EQ(file.buildKeySamples(), 4);
    EXPECT_EQ(file.badChunks(), (std::vector<uint32_t>{7, 3, 0x01020304}));
    EXPECT_EQ(file.sourcePath(), "/media/tivo/Show (1).ty");
    EXPECT_EQ(file.sourceKind(), SourceKind::VOB);
    KeyRecordHeader header;
    ASSERT_TRUE(file.fetchKeyRecord(0, &header, nullptr));
    EXPECT_EQ(header.offset, 0x123456789ULL);
    ASSERT_TRUE(file.fetchKeyRecord(4, &header, nullptr));
    EXPECT_EQ(header.pts, static_cast<uint32_t>(-2));

    struct Kind {
        std::string text;
        SourceKind kind;
    };
    for (const Kind& k : std::vector<Kind>{{"TY", SourceKind::TY},
                                           {"TMF", SourceKind::TMF},
                                           {"VOB", SourceKind::VOB},
                                           {"vob", SourceKind::Unknown},
                                           {"TYX", SourceKind::Unknown}}) {
        SCOPED_TRACE(k.text);
        load(file, write("k.key", KeyFileBytes().keys(1).sourceKind(k.text)));
        EXPECT_EQ(file.sourceKind(), k.kind);
    }
}

TEST_F(KeyFileTest, FetchReachesEveryRecordAndNoOther)
{
    KeyFile file;
    ASSERT_EQ(load(file, write("f.key", KeyFileBytes().keys(120).badChunk(4).sourcePath("/x.ty"))), 119);
    for (int n = 0; n <= 119; ++n) {
        KeyRecordHeader header;
        std::vector<uint8_t> data;
        ASSERT_TRUE(file.fetchKeyRecord(n, &header, &data)) << n;
        EXPECT_EQ(header.number, n);
        EXPECT_EQ(header.pts, 900000u + 45045u * static_cast<uint32_t>(n));
        EXPECT_EQ(header.offset, static_cast<uint64_t>(n) * 131072);
        EXPECT_EQ(data, (std::vector<uint8_t>{0, 0, 1, 0, static_cast<uint8_t>(n), 0}));
    }
    EXPECT_FALSE(file.fetchKeyRecord(-1, nullptr, nullptr));
    EXPECT_FALSE(file.fetchKeyRecord(120, nullptr, nullptr));
    KeyFile closed;
    EXPECT_FALSE(closed.fetchKeyRecord(0, nullptr, nullptr));
    EXPECT_EQ(closed.buildKeySamples(), -1);
}

TEST_F(KeyFileTest, PtsToKeyIndexFindsTheFirstKeyAtOrAfter)
{
    KeyFile file;
    // 120 keys 45045 ticks apart from 900000, so sample boundaries at 50 and 100.
    ASSERT_EQ(load(file, write("p.key", KeyFileBytes().keys(120).sourceKind("TY"))), 119);
    auto pts = [](int n) { return 900000u + 45045u * static_cast<uint32_t>(n); };
    EXPECT_EQ(file.ptsToKeyIndex(1), 0);            // the start mark at key 0
    EXPECT_EQ(file.ptsToKeyIndex(0), 0);
    EXPECT_EQ(file.ptsToKeyIndex(0xFFFFFFFFu), 119); // the end mark at the last key
    EXPECT_EQ(file.ptsToKeyIndex(pts(0) - 9000), 0); // before the first key
    for (int n : {0, 1, 49, 50, 51, 99, 100, 101, 119}) {
        SCOPED_TRACE(n);
        const uint32_t millisecond = roundPts(pts(n));
        EXPECT_EQ(file.ptsToKeyIndex(pts(n)), n);
        EXPECT_EQ(file.ptsToKeyIndex(millisecond), n);
        EXPECT_EQ(file.ptsToKeyIndex(millisecond + 89), n); // the same millisecond
        if (n < 119) {
            EXPECT_EQ(file.ptsToKeyIndex(millisecond + 90), n + 1);
        }
        EXPECT_EQ(file.ptsToKeyIndex(millisecond - 90 * 5), n);
    }
    // Past the last key: the last key, not one beyond it.
    EXPECT_EQ(file.ptsToKeyIndex(pts(119) + 900000), 119);

    KeyFile empty;
    ASSERT_EQ(load(empty, write("e.key", KeyFileBytes())), -1);
    EXPECT_EQ(empty.ptsToKeyIndex(1), -1);
    EXPECT_EQ(empty.ptsToKeyIndex(500000), -1);
    EXPECT_EQ(empty.ptsToKeyIndex(0xFFFFFFFFu), -1);
}

TEST_F(KeyFileTest, DamagedFilesIndexWhatIsWhole)
{
    // Cut short inside the last key record's data: the scan stops before it.
    {
        KeyFileBytes bytes;
        bytes.keys(53);
        bytes.bytes().resize(bytes.bytes().size() - 2);
        KeyFile file;
        EXPECT_EQ(load(file, write("short.key", bytes)), 51);
        EXPECT_FALSE(file.fetchKeyRecord(52, nullptr, nullptr));
        EXPECT_TRUE(file.fetchKeyRecord(51, nullptr, nullptr));
    }
    // Cut inside a header.
    {
        KeyFileBytes bytes;
        bytes.keys(3);
        bytes.bytes().resize(bytes.bytes().size() - 38 + 20);
        KeyFile file;
        EXPECT_EQ(load(file, write("header.key", bytes)), 1);
    }
    // A length running past the end of the file, in the middle: nothing from
    // there on is read and nothing that large is held.
    {
        KeyFileBytes bytes;
        bytes.keys(2).record(5000000, {0, 0, 1, 0}, 480, 720, 2, 0, 0xFFFFFFF0u).keys(2);
        KeyFile file;
        EXPECT_EQ(load(file, write("long.key", bytes)), 1);
        EXPECT_FALSE(file.fetchKeyRecord(2, nullptr, nullptr));
    }
    // A special record whose length runs past the end.
    {
        KeyFileBytes bytes;
        bytes.keys(2).record(static_cast<uint32_t>(-2), {'/', 'a', 0}, 0, 0, 0, 0, 0x7FFFFFFFu);
        KeyFile file;
        EXPECT_EQ(load(file, write("longpath.key", bytes)), 1);
        EXPECT_EQ(file.sourcePath(), "");
    }
    // Only the magic: open, but nothing to show.
    {
        KeyFile file;
        EXPECT_EQ(load(file, write("magic.key", KeyFileBytes())), -1);
        EXPECT_EQ(file.width(), 0);
        EXPECT_EQ(file.height(), 0);
        EXPECT_TRUE(file.samples().empty());
        EXPECT_FALSE(file.fetchKeyRecord(0, nullptr, nullptr));
    }
}

TEST_F(KeyFileTest, PictureSizesAreLeftToTheDecoderWithinWhatAHeaderCanSay)
{
    struct Case {
        int32_t height, width;
        int expectHeight, expectWidth;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, 0}, {4096, 4096, 4096, 4096}, {16383, 1, 16383, 1}, {-480, 720, 0, 720}, {480, 16384, 480, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        KeyFileBytes bytes;
        bytes.record(900000, {0, 0, 1, 0}, c.height, c.width).keys(1);
        KeyFile file;
        // A zero size is a key record still, not a special one: its PTS is no tag.
        EXPECT_EQ(load(file, write("size.key", bytes)), 1);
        EXPECT_EQ(file.height(), c.expectHeight);
        EXPECT_EQ(file.width(), c.expectWidth);
    }
}

TEST_F(KeyFileTest, LongPathsAndManyBadChunks)
{
    const std::string deep = "/" + std::string(300, 'd') + "/" + std::string(3000, 'e') + ".ty";
    const std::string tooDeep = "/" + std::string(5000, 'f') + ".ty";
    KeyFileBytes bytes;
    bytes.keys(2);
    for (uint32_t chunk = 0; chunk < 3000; ++chunk)
        bytes.badChunk(chunk * 2 + 1);
    bytes.sourcePath(deep).sourceKind("TY");
    KeyFile file;
    ASSERT_EQ(load(file, write("many.key", bytes)), 1);
    // Every bad chunk: the gatherer must skip all of them, not the first 1024.
    ASSERT_EQ(file.badChunks().size(), 3000u);
    EXPECT_EQ(file.badChunks().back(), 5999u);
    EXPECT_EQ(file.sourcePath(), deep);

    // A path longer than any the system opens is not taken (rather than cut
    // short into another file's name); the kind still is.
    ASSERT_EQ(load(file, write("toodeep.key", KeyFileBytes().keys(1).sourcePath(tooDeep).sourceKind("TMF"))), 0);
    EXPECT_EQ(file.sourcePath(), "");
    EXPECT_EQ(file.sourceKind(), SourceKind::TMF);
}

TEST(CutTime, TextsAndPts)
{
    struct Format {
        uint32_t pts;
        const char* text;
    };
    for (const Format& f : std::vector<Format>{
             {0, "00:00:00.000"},
             {1, "00:00:00.000"},
             {90, "00:00:00.001"},
             {5580450, "00:01:02.005"},
             {0xFFFFFFFFu, "13:15:21.858"},
             {0xFFFFFFB4u, "13:15:21.858"},
             // The product of the hour arithmetic falls just short of the
             // whole hour here: 60 minutes of the hour before, which reads
             // back to the same PTS.
             {324000000u, "00:60:00.000"},
             {324000090u, "01:00:00.001"},
             {648000000u, "01:60:00.000"},
             {972000000u, "03:00:00.000"},
         }) {
        EXPECT_EQ(formatCutTime(f.pts), f.text) << f.pts;
        EXPECT_EQ(parseCutTime(f.text), roundPts(f.pts)) << f.text;
    }

    struct Parse {
        const char* text;
        uint32_t pts;
    };
    for (const Parse& p : std::vector<Parse>{
             {"00:01:00.000", 5400000},
             {"00:01:00", 0xFFFFFFFFu},
             {"0:1:2.5", 5580450},
             {"1:00:00.5", (3600000u + 5u) * 90u},
             {"00:60:00.000", 324000000u},
             {"", 0xFFFFFFFFu},
             {"junk", 0xFFFFFFFFu},
             {"13:15:21.858", 0xFFFFFFB4u},
         }) {
        EXPECT_EQ(parseCutTime(p.text), p.pts) << p.text;
    }

    EXPECT_EQ(roundPts(0xFFFFFFFFu), kCutToEnd);
    // Cutdesk's rounding is the engine's: what the editor marks is what the
    // multiplexers compare frames with.
    for (uint32_t pts = 0; pts < 0xFFFFFFFFu - 7777777u; pts += 7777777u)
        for (uint32_t d : {0u, 1u, 89u, 90u, 3003u})
            EXPECT_EQ(roundPts(pts + d), CutTimeOf(pts + d)) << pts + d;
}

} // namespace
} // namespace vexlin::cutdesk
