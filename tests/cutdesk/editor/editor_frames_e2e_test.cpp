// A cut whose ends are fields chosen in the frame editor (Page Up at its
// start key frame, Page Down at its end), added, saved with Ctrl+S and given
// to kelpo -b -c: the VOB lacks exactly the frames of those fields, and the
// frames kept on each side of the cut are the recording's own.
#include <gtest/gtest.h>

#include <cmath>

#include "cutdesk/editor/FrameEditor.h"
#include "tests/cutdesk/KelpoCut.h"
#include "tests/cutdesk/editor/EditorFixture.h"

namespace vexlin::cutdesk::testing {
namespace {

using kelpo_e2e::ReadText;
using test::RunProgram;
using test::RunResult;

constexpr int kWidth = 720, kHeight = 480;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight;

// The luma of every frame of a file, in display order.
std::vector<uint8_t> DecodeLuma(const std::string& path) {
    const std::string raw = path + ".gray";
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-fps_mode", "passthrough", "-f",
                                "rawvideo", "-pix_fmt", "gray", raw});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return kelpo_e2e::ReadBytes(raw);
}

double Psnr(const uint8_t* a, const uint8_t* b) {
    double sum = 0;
    for (size_t i = 0; i < kFrameBytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(kFrameBytes) / sum);
}

TEST(FrameAccurateCutThroughKelpo, RemovesExactlyTheChosenFieldsFrames) {
    for (const char* tool : {"ffmpeg", "mpeg2enc"})
        if (!test::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir("cutdesk_frames_kelpo");
    std::string recording;
    ASSERT_NO_FATAL_FAILURE(KeyedRecording(dir, recording));

    EditorWindow e;
    ASSERT_EQ(e.editor->loadKeyFile(dir / "show.key"), 0);
    ASSERT_GE(e.editor->lastKeyIndex(), 12);
    std::vector<uint32_t> pts;
    for (int n = 0; n <= e.editor->lastKeyIndex(); ++n) {
        e.moveTo(n);
        pts.push_back(e.editor->currentPts());
    }

    // The start: the second field of frame 4 of key 7's GOP (field 9), so
    // frames 5 on go; the frame editor shows the GOP's 15 frames as 30 fields.
    int fields = 0;
    std::string position;
    e.system.onDialog(dlg::FrameEditor, [&](ui::MemoryWindow& w) {
        w.pressKey(ui::key::End, 0, false, true);
        fields = w.sliderPosition(fed::Slider) + 1;
        w.moveSlider(fed::Slider, 9);
        position = w.text(fed::PositionBox);
        w.keyDown(ui::key::Delete);
        w.keyDown(ui::key::Return);
    });
    e.moveTo(7);
    e.key(ui::key::PageUp);
    EXPECT_EQ(fields, 30);
    EXPECT_EQ(position, "4.5");
    EXPECT_EQ(e.text(ctl::StartFieldBox), " 9");
    EXPECT_EQ(e.text(ctl::Status).substr(0, 11), " Time/Dec: ");
    // The end: the first field of frame 3 of key 9's GOP (field 6), so
    // frames up to 3 go, which the frame editor counts as 11.5 from the end.
    e.system.onDialog(dlg::FrameEditor, [&](ui::MemoryWindow& w) {
        w.moveSlider(fed::Slider, 6);
        position = w.text(fed::PositionBox);
        w.click(fed::AddCut);
        w.click(fed::Ok);
    });
    e.moveTo(9);
    e.window->click(ctl::FrameEnd);
    EXPECT_EQ(position, "11.5");
    EXPECT_EQ(e.text(ctl::StopFieldBox), " 6");
    e.key(ui::key::Delete);
    EXPECT_TRUE(e.newBoxes().empty());
    // Both halves of the line cyan.
    const std::string text = formatCutTime(pts[7]) + "   " + formatCutTime(pts[9]);
    EXPECT_EQ(e.window->paintItem(ctl::CutList, 0),
              (std::vector<std::string>{"fill 0,0,195,16 255,255,255", "fill 0,0,88,16 0,255,255",
                                        "fill 96,0,184,16 0,255,255", "text 2,0 0,0,0 " + text}));
    e.key('S', false, true);
    const std::string cutFile = dir / "show.cut";
    EXPECT_EQ(ReadText(cutFile), "# This cut file created by the Vexlin Cutdesk...\n\n" + text +
                                     "      9    6\n# Chapters!\n# Done!\n");

    RunResult cutRun;
    ASSERT_NO_FATAL_FAILURE(PlainAndCutVobs(dir, recording, cutFile, cutRun));
    EXPECT_EQ(cutRun.output.find("ERROR"), std::string::npos) << cutRun.output;
    EXPECT_EQ(kelpo_e2e::FfmpegErrors(dir / "cut.vob"), "");

    const std::vector<uint8_t> plain = DecodeLuma(dir / "plain.vob"), cut = DecodeLuma(dir / "cut.vob");
    auto display = [&](int n) { return static_cast<int64_t>(pts[static_cast<size_t>(n)] - pts[0]) / 3003; };
    const int64_t plainFrames = static_cast<int64_t>(plain.size() / kFrameBytes);
    const int64_t from = display(7) + 5, to = display(9) + 4; // removed: [from, to)
    ASSERT_GT(plainFrames, to);
    ASSERT_EQ(static_cast<int64_t>(cut.size() / kFrameBytes), plainFrames - (to - from));
    // The last frame kept before the cut and the first after it, each its
    // own picture (re-encoded, so close rather than equal).
    auto frame = [](const std::vector<uint8_t>& v, int64_t n) { return v.data() + static_cast<size_t>(n) * kFrameBytes; };
    const double before = Psnr(frame(cut, from - 1), frame(plain, from - 1));
    const double after = Psnr(frame(cut, from), frame(plain, to));
    EXPECT_GT(before, 35);
    EXPECT_GT(after, 35);
    // And not their neighbours: the cut is exactly there.
    EXPECT_GT(before, Psnr(frame(cut, from - 1), frame(plain, from)) + 1);
    EXPECT_GT(after, Psnr(frame(cut, from), frame(plain, to - 1)) + 1);
    RecordProperty("psnr_before_cut", std::to_string(before));
    RecordProperty("psnr_after_cut", std::to_string(after));
}

} // namespace
} // namespace vexlin::cutdesk::testing
