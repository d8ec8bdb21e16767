// A cut file as Cutdesk saves it, from marks on the key frames of a key file
// kelpo -k wrote, given to kelpo -b -c: the VOB holds exactly the frames
// outside the marked cuts (one from the start of the recording, one on GOP
// boundaries, one whose ends are fields inside their GOPs, one to the end),
// each the recording's own picture (bit for bit where copied, close where
// the cut's GOP was re-encoded), and ffprobe finds the duration they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cutdesk/core/CutFile.h"
#include "cutdesk/core/KeyFile.h"
#include "tests/cutdesk/KelpoCut.h"
#include "tests/e2e/KelpoHarness.h"

namespace vexlin::cutdesk {
namespace {

using kelpo_e2e::Kelpo;
using kelpo_e2e::ReadBytes;
using kelpo_e2e::TempDir;
using namespace vexlin::test;

constexpr int kWidth = 360, kHeight = 240; // decoded at a quarter of the area
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight;

// The luma of every frame of a file, in display order, at kWidth x kHeight.
std::vector<uint8_t> DecodeLuma(const std::string& path, const std::string& rawPath)
{
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-fps_mode", "passthrough",
                                "-vf", "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight), "-f",
                                "rawvideo", "-pix_fmt", "gray", rawPath});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return ReadBytes(rawPath);
}

double Psnr(const uint8_t* a, const uint8_t* b)
{
    double sum = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(kFrameBytes) / sum);
}

// A mark the editor sets on a key frame, as the cut list holds it.
CutNode Cut(uint32_t startPts, int startField, uint32_t endPts, int endField)
{
    return CutNode{formatCutTime(startPts) + "   " + formatCutTime(endPts), startPts, startField, endPts, endField, {}};
}

TEST(CutdeskCutFileThroughKelpo, RemovesExactlyTheMarkedFrames)
{
    for (const char* tool : {"ffmpeg", "ffprobe", "mpeg2enc"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    TempDir dir("cutdesk_cut_kelpo");
    std::string recording;
    ASSERT_NO_FATAL_FAILURE(KeyedRecording(dir, recording));

    KeyFile file;
    ASSERT_EQ(file.open(dir / "show.key"), KeyFileError::None);
    const int last = file.buildKeySamples();
    ASSERT_GE(last, 15);
    std::vector<uint32_t> pts;
    for (int n = 0; n <= last; ++n) {
        KeyRecordHeader header;
        ASSERT_TRUE(file.fetchKeyRecord(n, &header, nullptr));
        pts.push_back(header.pts);
    }
    // Display index of key frame n in the uncut output, which starts with
    // key frame 0 (the clip repeats no field: 3003 ticks a frame).
    auto display = [&](int n) { return static_cast<int64_t>(pts[static_cast<size_t>(n)] - pts[0]) / 3003; };

    // The marks: from the start of the recording (the start mark at key
    // frame 0 is PTS 1) to key 1; keys 3 to 5 on GOP boundaries; from the
    // second field of frame 4 of key 7's GOP (so from frame 5 on) to the
    // first field of frame 3 of key 9's GOP (so up to frame 3 with it); key
    // 12 to the end of the recording (the end mark at the last key frame).
    const std::vector<CutNode> nodes = {Cut(1, -1, pts[1], -1), Cut(pts[3], -1, pts[5], -1),
                                        Cut(pts[7], 9, pts[9], 6), Cut(pts[12], -1, 0xFFFFFFFFu, -1)};
    struct Removed {
        int64_t from, to; // display indexes, `to` not removed
    };
    const std::vector<Removed> removed = {{0, display(1)},
                                          {display(3), display(5)},
                                          {display(7) + 5, display(9) + 4},
                                          // (The two B-frames shown before key 12 refer
                                          // to it: with nothing after the cut they go too.)
                                          {display(12) - 2, INT64_MAX}};
    std::vector<std::string> texts;
    for (const CutNode& node : nodes)
        texts.push_back(node.text);
    ASSERT_EQ(writeCutFile(dir / "show.cut", texts, nodes, {formatCutTime(pts[6])}), 0);

    RunResult cutRun;
    ASSERT_NO_FATAL_FAILURE(PlainAndCutVobs(dir, recording, dir / "show.cut", cutRun));
    EXPECT_EQ(cutRun.output.find("ERROR"), std::string::npos) << cutRun.output;
    EXPECT_EQ(cutRun.output.find("GOP boundar"), std::string::npos) << cutRun.output;
    EXPECT_EQ(cutRun.output.find("overlapping"), std::string::npos) << cutRun.output;
    EXPECT_EQ(kelpo_e2e::FfmpegErrors(dir / "cut.vob"), "");

    const std::vector<uint8_t> plain = DecodeLuma(dir / "plain.vob", dir / "plain.gray");
    const std::vector<uint8_t> cut = DecodeLuma(dir / "cut.vob", dir / "cut.gray");
    const int64_t plainFrames = static_cast<int64_t>(plain.size() / kFrameBytes);
    ASSERT_GT(plainFrames, display(12));
    std::vector<int64_t> kept; // the display indexes of the uncut output the cut one must hold
    for (int64_t d = 0; d < plainFrames; ++d)
        if (std::none_of(removed.begin(), removed.end(), [d](const Removed& r) { return d >= r.from && d < r.to; }))
            kept.push_back(d);
    ASSERT_EQ(static_cast<int64_t>(cut.size() / kFrameBytes), static_cast<int64_t>(kept.size()));

    // The GOPs re-encoded at the field cut: key 7's up to the cut, key 9's
    // from it; the two B-frames shown before each cut's start GOP refer to
    // pictures that are not the recording's there.
    auto reencoded = [&](int64_t d) {
        return (d >= display(7) && d < display(7) + 5) || (d >= display(9) + 4 && d < display(10));
    };
    auto unchecked = [&](int64_t d) {
        for (int n : {3, 7})
            if (d == display(n) - 2 || d == display(n) - 1)
                return true;
        return false;
    };
    for (size_t o = 0; o < kept.size(); ++o) {
        const int64_t d = kept[o];
        SCOPED_TRACE("output frame " + std::to_string(o) + ", display index " + std::to_string(d));
        const uint8_t* got = cut.data() + o * kFrameBytes;
        const uint8_t* want = plain.data() + static_cast<size_t>(d) * kFrameBytes;
        if (unchecked(d))
            continue;
        if (!reencoded(d)) {
            EXPECT_TRUE(std::equal(got, got + kFrameBytes, want));
            continue;
        }
        // Close to its own picture, and closer to it than to its neighbours.
        const double own = Psnr(got, want);
        EXPECT_GT(own, 30.0);
        for (int64_t n : {d - 1, d + 1}) {
            if (n >= 0 && n < plainFrames) {
                EXPECT_GT(own, Psnr(got, plain.data() + static_cast<size_t>(n) * kFrameBytes) + 1.0) << n;
            }
        }
    }

    // ffprobe's view of the output: one frame for each kept one, frame n
    // shown n frames after the first (no time gap at a cut; a frame whose
    // packet carries no stamp and that ffprobe cannot place is passed over),
    // and the file's duration theirs to within a frame (the audio may run a
    // frame longer).
    RunResult frames = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "frame=best_effort_timestamp", "-of", "csv=p=0", dir / "cut.vob"});
    ASSERT_EQ(frames.exitCode, 0) << frames.output;
    std::vector<std::string> shown;
    for (const std::vector<std::string>& row : kelpo_e2e::CsvRows(frames.output))
        if (!row.empty() && !row[0].empty())
            shown.push_back(row[0]);
    ASSERT_EQ(shown.size(), kept.size());
    ASSERT_NE(shown[0], "N/A");
    const int64_t origin = std::atoll(shown[0].c_str());
    int stamped = 0;
    for (size_t n = 0; n < shown.size(); ++n) {
        if (shown[n] == "N/A")
            continue;
        ++stamped;
        EXPECT_EQ(std::atoll(shown[n].c_str()) - origin, static_cast<int64_t>(n) * 3003) << n;
    }
    EXPECT_GE(stamped, static_cast<int>(kept.size()) - 2);
    RunResult probe = RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", dir / "cut.vob"});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    EXPECT_NEAR(std::atof(probe.output.c_str()), static_cast<double>(kept.size()) * 1001.0 / 30000.0,
                1001.0 / 30000.0)
        << probe.output;
}

} // namespace
} // namespace vexlin::cutdesk
