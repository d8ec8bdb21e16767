// Cuts marked in the editor window with the keyboard and the buttons, saved
// with Ctrl+S and given to kelpo -b -c: the VOB holds exactly the frames
// outside the marked cuts, each the recording's own picture.
#include <gtest/gtest.h>

#include "tests/cutdesk/KelpoCut.h"
#include "tests/cutdesk/editor/EditorFixture.h"

namespace vexlin::cutdesk::testing {
namespace {

using kelpo_e2e::ReadText;
using test::RunProgram;
using test::RunResult;

// The MD5 of every decoded video frame of a file, in display order.
std::vector<std::string> FrameHashes(const std::string& path) {
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                                "passthrough", "-f", "framemd5", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> hashes;
    for (const std::vector<std::string>& row : kelpo_e2e::CsvRows(run.output))
        if (!row.empty() && row[0][0] != '#' && row.size() == 6) hashes.push_back(row[5]);
    return hashes;
}

TEST(EditorThroughKelpo, TheSavedCutsRemoveExactlyTheMarkedFrames) {
    if (!test::OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir("cutdesk_editor_kelpo");
    std::string recording;
    ASSERT_NO_FATAL_FAILURE(KeyedRecording(dir, recording));

    EditorWindow e;
    ASSERT_EQ(e.editor->loadKeyFile(dir / "show.key"), 0);
    const int last = e.editor->lastKeyIndex();
    ASSERT_GE(last, 12);
    std::vector<uint32_t> pts;
    for (int n = 0; n <= last; ++n) {
        e.moveTo(n);
        pts.push_back(e.editor->currentPts());
    }
    // From the start of the recording to key 1, with the keys.
    e.key(ui::key::Home, false, true);
    e.key(ui::key::Home);
    e.key(ui::key::Right);
    e.key(ui::key::End);
    e.key(ui::key::Delete);
    // Key 3 to key 5, with the buttons.
    e.moveTo(3);
    e.window->click(ctl::MarkStart);
    e.window->click(ctl::StepOn);
    e.window->click(ctl::StepOn);
    e.window->click(ctl::MarkEnd);
    e.window->click(ctl::AddCut);
    // Key 9 to the end of the recording.
    e.moveTo(9);
    e.key(ui::key::Home);
    e.key(ui::key::End, false, true);
    e.key(ui::key::End);
    e.key(ui::key::Delete);
    // A chapter at key 7.
    e.key(ui::key::F8);
    e.moveTo(7);
    e.key(ui::key::Insert);
    e.key('S', false, true);
    ASSERT_FALSE(e.editor->unsaved());
    const std::string cutFile = dir / "show.cut";
    EXPECT_EQ(ReadText(cutFile), "# This cut file created by the Vexlin Cutdesk...\n\n"
                                 "00:00:00.000   " + formatCutTime(pts[1]) + "     -1   -1\n" +
                                 formatCutTime(pts[3]) + "   " + formatCutTime(pts[5]) + "     -1   -1\n" +
                                 formatCutTime(pts[9]) + "   13:15:21.858     -1   -1\n"
                                 "# Chapters!\nCHAP:" + formatCutTime(pts[7]) + "\n# Done!\n");

    RunResult cutRun;
    ASSERT_NO_FATAL_FAILURE(PlainAndCutVobs(dir, recording, cutFile, cutRun));
    EXPECT_EQ(cutRun.output.find("ERROR"), std::string::npos) << cutRun.output;
    EXPECT_EQ(kelpo_e2e::FfmpegErrors(dir / "cut.vob"), "");

    // Display indexes of the uncut output, which starts at key frame 0.
    auto display = [&](int n) { return static_cast<int64_t>(pts[n] - pts[0]) / 3003; };
    struct Removed {
        int64_t from, to; // `to` is kept
    };
    // A cut that ends at a key frame keeps it; the two B-frames shown before
    // key 9 refer to it, and with nothing after the cut they go too.
    const Removed removed[] = {{0, display(1)}, {display(3), display(5)}, {display(9) - 2, INT64_MAX}};
    const std::vector<std::string> plain = FrameHashes(dir / "plain.vob"), cut = FrameHashes(dir / "cut.vob");
    ASSERT_GT(static_cast<int64_t>(plain.size()), display(9));
    std::vector<int64_t> kept;
    for (int64_t d = 0; d < static_cast<int64_t>(plain.size()); ++d)
        if (std::none_of(std::begin(removed), std::end(removed), [d](const Removed& r) { return d >= r.from && d < r.to; }))
            kept.push_back(d);
    ASSERT_EQ(cut.size(), kept.size());
    EXPECT_EQ(kept.front(), display(1));
    for (size_t o = 0; o < kept.size(); ++o) {
        const int64_t d = kept[o];
        // The two B-frames shown before key 3 refer to it, which is cut.
        if (d == display(3) - 2 || d == display(3) - 1) continue;
        EXPECT_EQ(cut[o], plain[static_cast<size_t>(d)]) << "output frame " << o << ", display index " << d;
    }
}

} // namespace
} // namespace vexlin::cutdesk::testing
