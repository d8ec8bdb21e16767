// vexlin-dvd, the DVD build from the command line: a template's layout drawn
// offscreen by the menu renderer, the same pipeline as the dialog's, and
// its exit code telling success from failure.
#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vexlin;

namespace {

const std::string kBin = VEXLIN_BIN_DIR;
const std::string kTestBin = VEXLIN_TEST_BIN_DIR;

// Gives each test an empty destination folder and two VOB files made by kelpo from a builder
// recording, then runs vexlin-dvd on them as a separate program and judges it by exit code, output
// and the files it leaves.
class VexlinDvd : public ::testing::Test {
protected:
    test::PathSandbox box{"vexlin_dvd"};
    // Initialised from `box`, so it has to be declared after it.
    fs::path dvdDir = box.root / "dvd";
    std::vector<std::string> vobs;

    void SetUp() override
    {
        // vexlin-dvd does not create its destination; a missing folder is one of the failures
        // tested below.
        fs::create_directories(dvdDir);
        test::BuildOptions options = test::DefaultOptions(test::Layout::kSeries2);
        options.seconds = 6;
        std::string error;
        const std::string recording = test::CachedRecording(options, nullptr, &error);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // index vobs[0] and vobs[1] without checking.
        ASSERT_FALSE(recording.empty()) << error;
        // The names contain a space, so the paths show that arguments pass through undivided.
        for (const char* name : {"Evening News", "Late Film"}) {
            const std::string out = (box.root / name).string();
            test::RunResult run = test::RunProgram({kBin + "/kelpo", "-b", recording, out, "unused"});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            vobs.push_back(out + ".vob");
        }
    }
    test::RunResult Run(std::vector<std::string> args)
    {
        // `args` is a copy, so putting the program in front leaves the caller's list as it was.
        args.insert(args.begin(), kBin + "/vexlin-dvd");
        return test::RunProgram(args);
    }
};

TEST_F(VexlinDvd, BuildsFromATemplate)
{
    test::RunResult run = Run({"-o", dvdDir.string(), "-t", std::string(VEXLIN_SOURCE_DIR) + "/templates/TWOCOL.TMP",
                               "-T", "Tonight", vobs[0], vobs[1]});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Vexlin: DVD successfully created!"), std::string::npos) << run.output;
    // Each VOB becomes a title set of its own: two inputs give VTS_02 but no VTS_03.
    EXPECT_TRUE(fs::exists(dvdDir / "VIDEO_TS/VTS_02_1.VOB"));
    EXPECT_FALSE(fs::exists(dvdDir / "VIDEO_TS/VTS_03_1.VOB"));
    // The buttons are compared only where the dump tool has been built; otherwise this part is
    // passed over silently.
    if (fs::exists(kTestBin + "/menu_nav_dump")) {
        // TWOCOL.TMP's first two cells, drawn by the renderer, widened by one.
        test::RunResult nav = test::RunProgram({kTestBin + "/menu_nav_dump", dvdDir.string()});
        EXPECT_NE(nav.output.find("button 1: 19 84 331 126 3002000000010000\n"), std::string::npos) << nav.output;
        EXPECT_NE(nav.output.find("button 2: 19 144 331 186 3002000000020000\n"), std::string::npos) << nav.output;
    }
    // Run again it asks; without -y the earlier file set stays.
    run = Run({"-o", dvdDir.string(), "-T", "Again", vobs[0]});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Vexlin DVD Data Present"), std::string::npos) << run.output;
    // This run has one VOB and would make only VTS_01, so a remaining VTS_02 must come from the
    // first build.
    EXPECT_TRUE(fs::exists(dvdDir / "VIDEO_TS/VTS_02_1.VOB"));
    // With -y it starts again from nothing: one title set.
    run = Run({"-y", "-o", dvdDir.string(), "-T", "Again", vobs[0]});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(dvdDir / "VIDEO_TS/VTS_02_1.VOB"));
}

TEST_F(VexlinDvd, FailuresEndWithExitCodeOne)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const fs::path badTemplate = box.root / "bad.TMP";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(badTemplate) << "VERSION:2\nNUMCELLS:1\n";
    const fs::path brokenVob = box.root / "broken.vob";
    std::ofstream(brokenVob) << "not a program stream";
    // The cases fail at different stages, from the destination check to dvdauthor. /proc/self/
    // exists, so it passes the folder check, but no file can be created in it, and the run fails
    // on writing the menu picture.
    const std::vector<Case> cases{
        {{"-o", (box.root / "missing").string(), "-T", "x", vobs[0]}, "Destination directory does not exist!"},
        {{"-o", dvdDir.string(), vobs[0]}, "Menu must have a title!"},
        {{"-o", dvdDir.string(), "-t", badTemplate.string(), vobs[0]}, "Load Template Error'ed out..."},
        {{"-o", "/proc/self/", "-T", "x", vobs[0]}, "Error writing /proc/self/menu.bmp"},
        {{"-o", dvdDir.string(), "-T", "x", brokenVob.string()}, "DVDAuthor failed with exit status 1."},
    };
    for (const Case& c : cases) {
        test::RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        // A failed run must not report success next to its error.
        EXPECT_EQ(run.output.find("successfully"), std::string::npos) << run.output;
    }
    // Without -o the command line itself is wrong, which gives exit code 2 and not the 1 of a
    // failed build.
    test::RunResult usage = Run({vobs[0]});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.output.find("usage: vexlin-dvd -o DVDDIR"), std::string::npos);
}

} // namespace
