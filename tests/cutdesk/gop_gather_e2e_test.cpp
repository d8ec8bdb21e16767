// GOP gathering on the key files kelpo -k writes: from builder recordings of
// every recorder layout (plain and inside a .tmf, with bad chunks) and from
// the VOBs kelpo -b writes of them, the GOP of every key record comes back
// as the builder's pictures of that GOP in decode order, or fails where the
// end of the recording leaves it incomplete; bad chunks are never read and a
// gathering reads no further than the picture that completes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cutdesk/core/GopGather.h"
#include "engine/mpeg/MpegHeaders.h"
#include "tests/e2e/KelpoHarness.h"

namespace vexlin::cutdesk {
namespace {

using kelpo_e2e::Kelpo;
using kelpo_e2e::TempDir;
using namespace vexlin::test;

constexpr int64_t kChunk = 131072;

// The bytes of a picture from its picture start code on (what a key record holds).
std::vector<uint8_t> FromPictureStart(const std::vector<uint8_t>& bytes)
{
    int at = FindPictureStart(bytes.data(), static_cast<int>(bytes.size()));
    return std::vector<uint8_t>(bytes.begin() + std::max(at, 0), bytes.end());
}

// What gathering key picture `key` (an index into the builder's frames,
// decode order) must give after trimming: the key picture, the pictures of
// its GOP after the B pictures that show before it, the next GOP's I picture
// and the B pictures that show before that one.
std::vector<size_t> ExpectedGop(const std::vector<VideoFrame>& video, size_t key)
{
    std::vector<size_t> expected = {key};
    size_t i = key + 1;
    while (i < video.size() && video[i].gop == video[key].gop && video[i].displayIndex < video[key].displayIndex)
        ++i;
    for (; i < video.size() && video[i].gop == video[key].gop; ++i)
        expected.push_back(i);
    if (i < video.size()) {
        const size_t next = i;
        expected.push_back(next);
        for (++i; i < video.size() && video[i].pictureType == 3 && video[i].displayIndex < video[next].displayIndex; ++i)
            expected.push_back(i);
    }
    return expected;
}

// The index of the first picture of GOP `gop`, or video.size().
size_t GopStart(const std::vector<VideoFrame>& video, int gop)
{
    size_t i = 0;
    while (i < video.size() && video[i].gop != gop)
        ++i;
    return i;
}

struct Counts {
    int gathered = 0;
    int failed = 0;
    int damaged = 0;
};

// Gathers every key record of `keyPath` and checks it against the builder's
// frames. `tyStream`: the rules of a TyStream source (else a program stream).
// `chunkAt(logical chunk)` is that chunk's position in the stream read.
Counts CheckEveryKey(const std::string& keyPath, const BuildReport& report, bool tyStream,
                     const std::vector<uint32_t>& badChunks)
{
    Counts counts;
    KeyFile keys;
    EXPECT_EQ(keys.open(keyPath), KeyFileError::None);
    EXPECT_GT(keys.buildKeySamples(), 10);
    EXPECT_EQ(keys.badChunks(), badChunks);
    const std::vector<VideoFrame>& video = report.video;
    int tivoType = -1;
    size_t nextKey = 0;
    for (int n = 0; n <= keys.lastKeyIndex(); ++n) {
        SCOPED_TRACE("key " + std::to_string(n));
        KeyRecordHeader header;
        std::vector<uint8_t> data;
        EXPECT_TRUE(keys.fetchKeyRecord(n, &header, &data));
        // Keys come in decode order (a repeated clip repeats its pictures).
        size_t key = nextKey;
        while (key < video.size() && !(video[key].pictureType == 1 && FromPictureStart(video[key].bytes) == data))
            ++key;
        // A key picture that lost bytes to a bad chunk is none of the builder's.
        if (key >= video.size()) {
            EXPECT_FALSE(badChunks.empty()) << "the key picture is none of the builder's";
            ++counts.damaged;
            continue;
        }
        nextKey = key + 1;

        // Whole when the gathering sees what follows the next GOP's leading
        // B pictures: from a TyStream the picture after the I picture two
        // GOPs on is handed on once a third one starts; from a program stream
        // the picture that ends the next GOP's B pictures must itself end.
        bool whole;
        size_t last = 0; // the picture whose start completes the gathering
        if (tyStream) {
            const size_t third = GopStart(video, video[key].gop + 2);
            whole = third + 2 < video.size();
            last = third + 2;
        } else {
            std::vector<size_t> gop = ExpectedGop(video, key);
            last = gop.back() + 1;
            whole = gop.size() > 1 && video[gop.back()].gop != video[key].gop && gop.back() + 2 < video.size();
        }

        // Pictures that lost bytes to a bad chunk come back as the chunks
        // left them: only the read is checked.
        bool intact = true;
        for (size_t i = key; i <= std::min(last, video.size() - 1); ++i)
            intact = intact && video[i].intact;

        GopList list;
        GatherTrace trace;
        const GatherResult result = gatherGop(keys, n, &tivoType, &list, &trace);
        for (int64_t read : trace.chunks)
            EXPECT_EQ(std::count(badChunks.begin(), badChunks.end(), static_cast<uint32_t>(read / kChunk)), 0)
                << "read the bad chunk at " << read;
        EXPECT_EQ(trace.chunks.front(), static_cast<int64_t>(header.offset));
        if (!intact) {
            ++counts.damaged;
            continue;
        }
        if (!whole) {
            EXPECT_EQ(result, GatherResult::NotEnoughData);
            EXPECT_TRUE(list.empty());
            ++counts.failed;
            continue;
        }
        EXPECT_EQ(result, GatherResult::Ok);
        if (result != GatherResult::Ok)
            continue;
        if (tyStream) {
            EXPECT_EQ(tivoType, report.layout == Layout::kStandalone || report.layout == Layout::kStandaloneUk ? 0
                                : report.layout == Layout::kDTivo                                               ? 1
                                                                                                                : 2);
            // No further than the chunk where the completing picture starts,
            // and each chunk once.
            const int64_t bound = report.chunks[static_cast<size_t>(video[last].fileChunk)].streamOffset;
            EXPECT_LE(trace.chunks.back(), bound);
            EXPECT_TRUE(std::is_sorted(trace.chunks.begin(), trace.chunks.end()));
            EXPECT_EQ(std::adjacent_find(trace.chunks.begin(), trace.chunks.end()), trace.chunks.end());
        }
        trimGopList(&list);
        const std::vector<size_t> expected = ExpectedGop(video, key);
        EXPECT_EQ(list.size(), expected.size());
        if (list.size() != expected.size())
            continue;
        for (size_t i = 0; i < expected.size(); ++i) {
            const VideoFrame& frame = video[expected[i]];
            EXPECT_EQ(list[i].type, frame.pictureType) << i;
            EXPECT_TRUE(list[i].data == frame.bytes) << "picture " << i << " (frame " << expected[i] << ")";
            if (tyStream) {
                EXPECT_EQ(list[i].pts, frame.pts) << i;
            }
        }
        ++counts.gathered;
    }
    return counts;
}

// Every key of the key file kelpo -k writes of the VOB kelpo -b writes of
// `recording` (built with `report`), gathered and checked.
Counts CheckKelpoVob(const TempDir& dir, const std::string& recording, const BuildReport& report)
{
    RunResult vob = RunProgram({Kelpo(), "-b", recording, dir / "out", "x"});
    EXPECT_EQ(vob.exitCode, 0) << vob.output;
    RunResult keys = RunProgram({Kelpo(), "-k", dir / "out.vob", dir / "vob", "x"});
    EXPECT_EQ(keys.exitCode, 0) << keys.output;
    // The VOB holds what the demultiplexer handed on: from the first I
    // picture, without the B pictures right after it and the last picture.
    BuildReport written = report;
    written.video.clear();
    for (const VideoFrame* frame : kelpo_e2e::Expect(report).video)
        written.video.push_back(*frame);
    return CheckEveryKey(dir / "vob.key", written, false, {});
}

std::vector<uint32_t> BadChunksOf(const BuildReport& report)
{
    std::vector<uint32_t> bad;
    for (const ChunkInfo& chunk : report.chunks)
        if (chunk.fault != ChunkFault::kNone)
            bad.push_back(static_cast<uint32_t>(chunk.streamOffset / kChunk));
    return bad;
}

struct GatherCase {
    const char* name;
    Layout layout;
    const char* clip; // "" for the layout's usual one
    bool tmf;
    std::vector<int> zeroCountChunks;
};

class GatherFromRecording : public ::testing::TestWithParam<GatherCase> {};

TEST_P(GatherFromRecording, EveryKeyGivesItsGop)
{
    const GatherCase& c = GetParam();
    BuildOptions options = DefaultOptions(c.layout);
    if (*c.clip)
        options.video = ClipPath(c.clip);
    options.tmf = c.tmf;
    options.zeroCountChunks = c.zeroCountChunks;
    BuildReport report;
    const std::string recording = kelpo_e2e::Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("gop_gather_") + c.name);
    RunResult run = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const Counts counts = CheckEveryKey(dir / "out.key", report, true, BadChunksOf(report));
    EXPECT_GT(counts.gathered, 5);
    // The end of the recording: the last two GOPs, and with the clips' two
    // picture last GOP the one before them too.
    EXPECT_GE(counts.failed, 2);
    EXPECT_LE(counts.failed, 3);
    EXPECT_EQ(counts.damaged > 0, !c.zeroCountChunks.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, GatherFromRecording,
                         ::testing::Values(GatherCase{"standalone", Layout::kStandalone, "", false, {}},
                                           GatherCase{"pal", Layout::kStandaloneUk, "", false, {}},
                                           GatherCase{"dtivo", Layout::kDTivo, "", false, {}},
                                           GatherCase{"series2", Layout::kSeries2, "", false, {}},
                                           GatherCase{"hd", Layout::kHd, "hd.m2v", false, {}},
                                           GatherCase{"series2_tmf", Layout::kSeries2, "", true, {}},
                                           GatherCase{"standalone_tmf", Layout::kStandalone, "", true, {}},
                                           GatherCase{"dtivo_bad_chunks", Layout::kDTivo, "", false, {3, 14, 40}},
                                           GatherCase{"tmf_bad_chunks", Layout::kSeries2, "", true, {2, 17}}),
                         [](const ::testing::TestParamInfo<GatherCase>& info) { return std::string(info.param.name); });

// GOPs much smaller than a chunk: the chunk a key record points at holds the
// GOPs before the key's too, which the key picture's length sorts out.
TEST(GatherFromRecording, SmallGopsSharingAChunk)
{
    if (!kelpo_e2e::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the clip";
    TempDir dir("gop_gather_small");
    const std::string clip = dir / "small.m2v";
    RunResult made = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=352x240:rate=30000/1001", "-t", "8", "-c:v", "mpeg2video", "-g", "15",
                                 "-bf", "2", "-b:v", "150k", "-maxrate", "150k", "-bufsize", "300k", "-f",
                                 "mpeg2video", clip});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (Layout layout : {Layout::kDTivo, Layout::kSeries2}) {
        SCOPED_TRACE(LayoutName(layout));
        BuildOptions options = DefaultOptions(layout);
        options.video = clip;
        options.repeat = 4; // the ten chunks the analysis needs
        BuildReport report;
        std::string error;
        const std::string recording = dir / (std::string(LayoutName(layout)) + ".ty");
        ASSERT_TRUE(BuildRecording(options, recording, &report, &error)) << error;
        RunResult run = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
        ASSERT_EQ(run.exitCode, 0) << run.output;

        // Several key records start in one chunk.
        KeyFile keys;
        ASSERT_EQ(keys.open(dir / "out.key"), KeyFileError::None);
        keys.buildKeySamples();
        int shared = 0;
        uint64_t previous = ~uint64_t{0};
        for (int n = 0; n <= keys.lastKeyIndex(); ++n) {
            KeyRecordHeader header;
            std::vector<uint8_t> data;
            ASSERT_TRUE(keys.fetchKeyRecord(n, &header, &data));
            shared += header.offset == previous;
            previous = header.offset;
        }
        EXPECT_GT(shared, 5);

        const Counts counts = CheckEveryKey(dir / "out.key", report, true, {});
        EXPECT_GT(counts.gathered, 5);
        EXPECT_GE(counts.failed, 2);
        EXPECT_LE(counts.failed, 3);
        std::filesystem::remove(dir / "out.key");
    }

    // Its VOB: pictures of fewer than 200 bytes (still B pictures) stay
    // pictures of their own.
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.video = clip;
    options.repeat = 4;
    BuildReport report;
    std::string error;
    ASSERT_TRUE(BuildRecording(options, dir / "vob.ty", &report, &error)) << error;
    size_t small = 0;
    for (const VideoFrame& frame : report.video)
        small += frame.bytes.size() < 200;
    EXPECT_GT(small, 10u);
    const Counts counts = CheckKelpoVob(dir, dir / "vob.ty", report);
    EXPECT_GT(counts.gathered, 5);
    EXPECT_LE(counts.failed, 2);
}

TEST(GatherFromProgramStream, EveryKeyOfAKelpoVobGivesItsGop)
{
    for (Layout layout : {Layout::kSeries2, Layout::kStandaloneUk}) {
        SCOPED_TRACE(LayoutName(layout));
        BuildOptions options = DefaultOptions(layout);
        BuildReport report;
        const std::string recording = kelpo_e2e::Recording(options, &report);
        ASSERT_FALSE(recording.empty());
        TempDir dir(std::string("gop_gather_vob_") + LayoutName(layout));
        const Counts counts = CheckKelpoVob(dir, recording, report);
        EXPECT_GT(counts.gathered, 5);
        EXPECT_GE(counts.failed, 1);
        EXPECT_LE(counts.failed, 2);
    }
}

} // namespace
} // namespace vexlin::cutdesk
