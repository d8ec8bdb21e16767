// The main window's Matroska and MP4 commands with the job thread behind
// them: the picked recording (with its cut file and its NAME.txt) becomes
// one .mkv or .mp4 beside it, cut and tagged, and the next command of the
// menu writes its own output again.
#include <gtest/gtest.h>

#include "desktop/app/DesktopResources.h"
#include "engine/core/TimeText.h"
#include "tests/mainwin/MainWindowFixture.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::mainwin::test {
namespace {

using ui::MemoryWindow;
namespace dlg = app::dlg;
namespace ctl = app::ctl;

constexpr int kMatroska = 40160, kMp4 = 40161, kMultiplex = 40042;

class MainWindowMediaFiles : public MainWindowTest {
protected:
    MainWindowMediaFiles() {
        realJobs = MakeJobThread;
        programDirectory = VEXLIN_BIN_DIR; // MediaOut.so
    }

    // Picks `file` of the local directory for the command and runs the job.
    void Process(int command, const std::string& caption, const std::string& file) {
        system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
            EXPECT_EQ(w.caption(), "Pick Files to " + caption + ": " + local() + "/");
            const std::vector<std::string> lines = w.lines(ctl::FileList);
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i] == file) w.listSelect(ctl::FileList, int(i), true);
            w.click(ctl::Add);
            w.click(ctl::Process);
        });
        ASSERT_TRUE(window->chooseMenu(command));
        ASSERT_TRUE(system.pumpUntil([this] { return !controller->working(); }, 60000)) << Log();
        ExpectIdle();
    }
};

TEST_F(MainWindowMediaFiles, WriteTheCutRecordingWithItsTagsBesideIt) {
    vexlin::test::BuildReport report;
    std::string error;
    const std::string recording = vexlin::test::CachedRecording(
        vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), &report, &error);
    ASSERT_FALSE(recording.empty()) << error;
    fs::copy_file(recording, fs::path(local()) / "Show.ty");
    dir.write("local/Show.txt", "Title: Night Show\nEpisodeTitle: The Pilot\nStation: KSIM\n");
    // One cut of the second and third GOP.
    std::vector<uint32_t> iFrames;
    for (const vexlin::test::VideoFrame& frame : report.video)
        if (frame.pictureType == 1) iFrames.push_back(frame.pts - frame.pts % 90);
    ASSERT_GE(iFrames.size(), 4u);
    dir.write("local/Show.cut", FormatTime(iFrames[1]) + " " + FormatTime(iFrames[3]) + "\n");
    Open();

    Process(kMatroska, "Matroska (.TY/.Key/.Cut Files)", "Show.ty");
    EXPECT_TRUE(Logged("Writing Matroska (with cuts): " + local() + "/Show.ty\r\n")) << Log();
    Process(kMp4, "MP4 (.TY/.Key/.Cut Files)", "Show.ty");
    EXPECT_TRUE(Logged("Writing MP4 (with cuts): " + local() + "/Show.ty\r\n")) << Log();
    for (const char* kind : {"mkv", "mp4"}) {
        SCOPED_TRACE(kind);
        const std::string path = local() + "/Show." + kind;
        ASSERT_TRUE(fs::exists(path)) << Log();
        vexlin::test::RunResult probe = vexlin::test::RunProgram(
            {"ffprobe", "-v", "error", "-show_chapters", "-show_entries", "format_tags=title", "-of", "compact", path});
        EXPECT_EQ(probe.exitCode, 0) << probe.output;
        // A chapter at the start and at the segment after the cut.
        EXPECT_NE(probe.output.find("tag:title=Chapter 2"), std::string::npos) << probe.output;
        EXPECT_EQ(probe.output.find("tag:title=Chapter 3"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find(std::string("tag:title=") + (kind == std::string("mkv") ? "Night Show" : "The Pilot")),
                  std::string::npos)
            << probe.output;
    }

    // The multiplex command that follows writes its program stream.
    Process(kMultiplex, "Multiplex (.TY/.Key/.Cut Files)", "Show.ty");
    EXPECT_TRUE(fs::exists(local() + "/Show.mpg")) << Log();
    EXPECT_FALSE(fs::exists(local() + "/Show-1.mkv"));
}

} // namespace
} // namespace vexlin::mainwin::test
