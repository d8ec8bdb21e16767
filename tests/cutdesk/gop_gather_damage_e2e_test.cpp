// GOP gathering on bad sources: a recording that is gone, cut short or
// replaced, a key record that points into garbage, a key file that names no
// source kind; the messages the editor shows for them. And the TiVo type
// detection, which reads past the bad chunks the key file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cutdesk/core/GopGather.h"
#include "tests/cutdesk/KeyFileBuild.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/KeyFileParse.h"

namespace vexlin::cutdesk {
namespace {

namespace fs = std::filesystem;
using kelpo_e2e::Kelpo;
using kelpo_e2e::TempDir;
using namespace vexlin::test;

constexpr const char* kNotEnough = "We could not read enough data from the file for a frame accurate process...";

std::string TyOpenText(const std::string& path)
{
    return "Error! Could't open the source TyFile '" + path +
           "'\r\n\r\n   Either you have deleted the .TY file\r\n   or you have moved it since the key was "
           "made.\r\n\r\nPlease rebuild the keyfile and try again.";
}

std::string VobOpenText(const std::string& path)
{
    return "Error! Could't open the source VOB/MPG file '" + path +
           "'\r\n\r\n   Either you have deleted the .VOB/.MPG file\r\n   or you have moved it since the key was "
           "made.\r\n\r\nPlease rebuild the keyfile and try again.";
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// A recording copied into the test's directory and kelpo -k's key file of
// the copy, so that the copy can be damaged afterwards.
struct Source {
    std::string recording;
    std::string keyPath;
    test::KeyFile written; // the key file as kelpo wrote it
};

Source MakeSource(const TempDir& dir, const BuildOptions& options, const std::string& name)
{
    Source source;
    const std::string built = kelpo_e2e::Recording(options, nullptr);
    source.recording = dir / (name + fs::path(built).extension().string());
    fs::copy_file(built, source.recording, fs::copy_options::overwrite_existing);
    source.keyPath = dir / (name + "_keys");
    RunResult run = RunProgram({Kelpo(), "-k", source.recording, source.keyPath, "x"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    source.keyPath += ".key";
    source.written = ReadKeyFile(source.keyPath);
    return source;
}

// Every key record of the key file gathered; the results in order.
std::vector<GatherResult> GatherAll(const std::string& keyPath, std::vector<GopList>* lists = nullptr)
{
    KeyFile keys;
    EXPECT_EQ(keys.open(keyPath), KeyFileError::None);
    keys.buildKeySamples();
    std::vector<GatherResult> results;
    int tivoType = -1;
    for (int n = 0; n <= keys.lastKeyIndex(); ++n) {
        GopList list;
        results.push_back(gatherGop(keys, n, &tivoType, &list));
        if (results.back() != GatherResult::Ok) {
            EXPECT_TRUE(list.empty());
        }
        if (lists)
            lists->push_back(std::move(list));
    }
    return results;
}

// The key file's key records written again, with their source offsets moved
// by `move` (or set to `offset` when one is given), and the given trailer.
void RewriteKeys(const test::KeyFile& written, const std::string& path, int64_t move, std::optional<int64_t> offset,
                 const std::string& sourcePath, const std::string& kind, const std::vector<uint32_t>& badChunks = {})
{
    KeyFileBytes bytes;
    for (const KeyRecord& record : written.records) {
        if (record.tag == -1 || record.tag == -2 || record.tag == -3)
            continue;
        const int64_t position = offset ? *offset : record.position + move;
        bytes.record(static_cast<uint32_t>(record.tag), record.payload, record.vertical, record.horizontal,
                     record.aspect, static_cast<uint64_t>(position));
    }
    for (uint32_t chunk : badChunks)
        bytes.badChunk(chunk);
    bytes.sourcePath(sourcePath);
    if (!kind.empty())
        bytes.sourceKind(kind);
    bytes.write(path);
}

TEST(GatherBadSource, AMissingSourceGivesItsOpenMessageThenNotEnoughData)
{
    TempDir dir("gop_gather_missing");
    Source ty = MakeSource(dir, DefaultOptions(Layout::kDTivo), "gone");
    fs::remove(ty.recording);
    KeyFile keys;
    ASSERT_EQ(keys.open(ty.keyPath), KeyFileError::None);
    keys.buildKeySamples();
    GopList list(3);
    int tivoType = -1;
    EXPECT_EQ(gatherGop(keys, 0, &tivoType, &list), GatherResult::SourceMissing);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(tivoType, -1);
    EXPECT_EQ(GatherMessages(GatherResult::SourceMissing, keys),
              (std::vector<std::string>{TyOpenText(ty.recording), kNotEnough}));

    // A program stream source names the VOB file in its message.
    RewriteKeys(ty.written, dir / "vob.key", 0, std::nullopt, dir / "gone.vob", "VOB");
    KeyFile vobKeys;
    ASSERT_EQ(vobKeys.open(dir / "vob.key"), KeyFileError::None);
    vobKeys.buildKeySamples();
    EXPECT_EQ(gatherGop(vobKeys, 0, &tivoType, &list), GatherResult::SourceMissing);
    EXPECT_EQ(GatherMessage(GatherResult::SourceMissing, vobKeys), VobOpenText(dir / "gone.vob"));

    // A key file made from standard input has no source to go back to.
    RewriteKeys(ty.written, dir / "stdin.key", 0, std::nullopt, "-", "TY");
    KeyFile stdinKeys;
    ASSERT_EQ(stdinKeys.open(dir / "stdin.key"), KeyFileError::None);
    stdinKeys.buildKeySamples();
    EXPECT_EQ(gatherGop(stdinKeys, 0, &tivoType, &list), GatherResult::SourceMissing);

    EXPECT_EQ(GatherMessages(GatherResult::NotEnoughData, keys), (std::vector<std::string>{kNotEnough}));
    EXPECT_EQ(GatherMessage(GatherResult::NotEnoughData, keys), kNotEnough);
    EXPECT_TRUE(GatherMessages(GatherResult::Ok, keys).empty());
}

TEST(GatherBadSource, ASourceCutShortFailsFromWhereItEnds)
{
    for (bool tmf : {false, true}) {
        SCOPED_TRACE(tmf ? "tmf" : "ty");
        TempDir dir(std::string("gop_gather_short") + (tmf ? "_tmf" : ""));
        BuildOptions options = DefaultOptions(Layout::kSeries2);
        options.tmf = tmf;
        Source source = MakeSource(dir, options, "short");
        const uintmax_t size = fs::file_size(source.recording);
        fs::resize_file(source.recording, size / 2);
        std::vector<GopList> lists;
        const std::vector<GatherResult> results = GatherAll(source.keyPath, &lists);
        ASSERT_GT(results.size(), 20u);
        EXPECT_EQ(results.front(), GatherResult::Ok);
        EXPECT_EQ(results.back(), GatherResult::NotEnoughData);
        // Once the recording's end is reached, every later key fails.
        size_t firstFailure = 0;
        while (firstFailure < results.size() && results[firstFailure] == GatherResult::Ok)
            ++firstFailure;
        for (size_t n = firstFailure; n < results.size(); ++n)
            EXPECT_EQ(results[n], GatherResult::NotEnoughData) << n;
        EXPECT_GT(firstFailure, results.size() / 4);
        EXPECT_LT(firstFailure, results.size() * 3 / 4);
    }
}

TEST(GatherBadSource, ASourceReplacedByAnotherFileGivesNoWrongGop)
{
    TempDir dir("gop_gather_replaced");
    Source source = MakeSource(dir, DefaultOptions(Layout::kStandalone), "replaced");
    const std::string other = kelpo_e2e::Recording(DefaultOptions(Layout::kStandaloneUk), nullptr);
    struct Replacement {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Replacement replacements[] = {
        {"another recording", kelpo_e2e::ReadBytes(other)},
        {"noise", Noise(fs::file_size(source.recording), 7)},
        {"a text file", std::vector<uint8_t>(100, 'x')},
        {"an empty file", {}},
    };
    for (const Replacement& replacement : replacements) {
        SCOPED_TRACE(replacement.name);
        WriteBytes(source.recording, replacement.bytes);
        std::vector<GopList> lists;
        const std::vector<GatherResult> results = GatherAll(source.keyPath, &lists);
        for (size_t n = 0; n < results.size(); ++n)
            EXPECT_EQ(results[n], GatherResult::NotEnoughData) << n;
    }
}

TEST(GatherBadSource, AKeyOffsetIntoGarbageFailsQuietly)
{
    TempDir dir("gop_gather_garbage");
    Source ty = MakeSource(dir, DefaultOptions(Layout::kSeries2), "garbage");
    const std::string noise = dir / "noise.ty";
    WriteBytes(noise, Noise(4 << 20, 11));
    BuildOptions tmfOptions = DefaultOptions(Layout::kDTivo);
    tmfOptions.tmf = true;
    Source tmf = MakeSource(dir, tmfOptions, "inside");
    const uintmax_t tmfSize = fs::file_size(tmf.recording);

    struct Case {
        const char* name;
        const Source* source;
        std::string sourcePath;
        const char* kind;
        int64_t move;
        std::optional<int64_t> offset;
    };
    const Case cases[] = {
        // Inside a chunk: its payload read as a record table.
        {"misaligned", &ty, ty.recording, "TY", 1000, std::nullopt},
        {"misaligned by a record", &ty, ty.recording, "TY", 4 + 16 * 3, std::nullopt},
        {"a noise file", &ty, noise, "TY", 0, 131072},
        {"a noise file as a program stream", &ty, noise, "VOB", 0, 4096},
        {"past the end", &ty, ty.recording, "TY", 0, int64_t{1} << 40},
        {"an offset with its top bit set", &ty, ty.recording, "TY", std::numeric_limits<int64_t>::min(), std::nullopt},
        {"a program stream read from a TyStream", &ty, ty.recording, "VOB", 0, std::nullopt},
        // Past the media of a tar container, where its reader would stand at
        // the container's first header.
        {"past a tar's media", &tmf, tmf.recording, "TMF", 0, static_cast<int64_t>(tmfSize)},
        {"no position (all ones)", &ty, ty.recording, "TY", 0, -1},
        {"no position in a tar", &tmf, tmf.recording, "TMF", 0, -1},
        {"inside a tar's padding", &tmf, tmf.recording, "TMF", 0, static_cast<int64_t>(tmfSize) - 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RewriteKeys(c.source->written, dir / "moved.key", c.move, c.offset, c.sourcePath, c.kind);
        std::vector<GopList> lists;
        const std::vector<GatherResult> results = GatherAll(dir / "moved.key", &lists);
        ASSERT_FALSE(results.empty());
        for (size_t n = 0; n < results.size(); ++n)
            EXPECT_EQ(results[n], GatherResult::NotEnoughData) << n;
    }
}

TEST(GatherBadSource, AKeyFileWithoutASourceKindIsReadByItsSource)
{
    TempDir dir("gop_gather_nokind");
    for (bool tmf : {false, true}) {
        SCOPED_TRACE(tmf);
        BuildOptions options = DefaultOptions(Layout::kDTivo);
        options.tmf = tmf;
        Source source = MakeSource(dir, options, tmf ? "kindless_tmf" : "kindless");
        const std::vector<GatherResult> expected = GatherAll(source.keyPath);
        RewriteKeys(source.written, dir / "nokind.key", 0, std::nullopt, source.recording, "");
        EXPECT_EQ(GatherAll(dir / "nokind.key"), expected);
        EXPECT_EQ(expected.front(), GatherResult::Ok);
    }
}

// TiVo type detection on a key file naming `badChunks`, of a recording whose
// chunks `replaced` carry another layout's chunks.
int DetectedType(const TempDir& dir, Layout layout, const std::vector<int>& replaced, Layout other,
                 const std::vector<uint32_t>& badChunks, BuildOptions options = {})
{
    if (options.video.empty())
        options = DefaultOptions(layout);
    std::vector<uint8_t> bytes = kelpo_e2e::ReadBytes(kelpo_e2e::Recording(options, nullptr));
    const std::vector<uint8_t> donor = kelpo_e2e::ReadBytes(kelpo_e2e::Recording(DefaultOptions(other), nullptr));
    for (int chunk : replaced)
        std::copy(donor.begin() + chunk * 131072, donor.begin() + (chunk + 1) * 131072, bytes.begin() + chunk * 131072);
    const std::string path = dir / "detect.ty";
    WriteBytes(path, bytes);
    KeyFileBytes key;
    key.keys(1);
    for (uint32_t chunk : badChunks)
        key.badChunk(chunk);
    key.sourcePath(path).sourceKind("TY").write(dir / "detect.key");
    KeyFile keys;
    EXPECT_EQ(keys.open(dir / "detect.key"), KeyFileError::None);
    keys.buildKeySamples();
    int type = -1;
    detectTivoType(keys, &type);
    int kept = type;
    detectTivoType(keys, &kept); // a decided type stays
    EXPECT_EQ(kept, type);
    return type;
}

TEST(DetectTivoType, ClassifiesTheChunksAfterTheFirstLeavingOutBadOnes)
{
    TempDir dir("gop_gather_detect");
    EXPECT_EQ(DetectedType(dir, Layout::kStandalone, {}, Layout::kStandalone, {}), 0);
    EXPECT_EQ(DetectedType(dir, Layout::kStandaloneUk, {}, Layout::kStandalone, {}), 0);
    EXPECT_EQ(DetectedType(dir, Layout::kDTivo, {}, Layout::kDTivo, {}), 1);
    EXPECT_EQ(DetectedType(dir, Layout::kSeries2, {}, Layout::kSeries2, {}), 2);
    EXPECT_EQ(DetectedType(dir, Layout::kHd, {}, Layout::kHd, {}), 2);
    // Chunk 0 is not looked at.
    EXPECT_EQ(DetectedType(dir, Layout::kDTivo, {0}, Layout::kSeries2, {}), 1);
    // The first chunk that decides: a Series 2 chunk at 1 makes it Series 2 ...
    EXPECT_EQ(DetectedType(dir, Layout::kDTivo, {1}, Layout::kSeries2, {}), 2);
    // ... unless the key file names it bad; then it is never read.
    EXPECT_EQ(DetectedType(dir, Layout::kDTivo, {1, 2, 3}, Layout::kSeries2, {1, 2, 3}), 1);
    // The HD test wins over every classification of the chunks before: an
    // HD chunk at 9 among standalone ones.
    EXPECT_EQ(DetectedType(dir, Layout::kStandalone, {9}, Layout::kHd, {}), 2);
    EXPECT_EQ(DetectedType(dir, Layout::kStandalone, {9}, Layout::kHd, {9}), 0);
    // A Series 2 recording with marker records passes the HD test.
    BuildOptions markers = DefaultOptions(Layout::kSeries2);
    markers.markerRecords = true;
    EXPECT_EQ(DetectedType(dir, Layout::kSeries2, {}, Layout::kSeries2, {}, markers), 2);
    // All nine bad: undecided.
    EXPECT_EQ(DetectedType(dir, Layout::kDTivo, {}, Layout::kDTivo, {1, 2, 3, 4, 5, 6, 7, 8, 9}), -1);
}

} // namespace
} // namespace vexlin::cutdesk
