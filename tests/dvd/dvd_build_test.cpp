// The build's own pieces: the chapter lists, the command log's quoting, the
// dvdauthor command lines and the clean-up.
#include "desktop/dvd/DvdBuild.h"

#include "RecordingHost.h"
#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vexlin;
using namespace vexlin::dvd;

namespace {

// Binary mode keeps the "\r\n" of the chapter files as given. The temporary stream closes at the
// end of the statement, so the file is complete before the code under test opens it.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct ChapterCase {
    const char* name;
    std::string chp; // the chapter file; "-" for none
    // Mode 0 takes the CHAP points, 1 a point per `minutes`, 2 the CHP2 points; in modes 0 and 2
    // the expected lists show no trace of `minutes`.
    int mode, minutes;
    std::string expected;
};

class ChapterListTest : public ::testing::TestWithParam<ChapterCase> {};

TEST_P(ChapterListTest, GivesTheSecondsOfItsMode)
{
    test::PathSandbox box("chapter_list");
    const ChapterCase& c = GetParam();
    const std::string vob = (box.root / "show.vob").string();
    if (c.chp != "-")
        WriteText(vob + ".chp", c.chp);
    MenuElement element;
    element.chapterMode = c.mode;
    element.chapterMinutes = c.minutes;
    EXPECT_EQ(chapterList(vob, element), c.expected);
}

// Times are cut to whole seconds, not rounded: 00:01:02.500 gives 62 and 00:10:00.999 gives 600.
// The last CHAP has a one-digit hour and gives 3600 + 1 = 3601. The line ends are mixed on
// purpose.
const std::string kCuts = "CHAP: 00:01:02.500\r\nCHP2: 00:10:00.999\nSTOP: 00:30:00.000\nCHAP: 1:00:01.000\n";

// In mode 1 the points stop short of the end, counted in whole seconds. A STOP of 30:00.001 still
// counts as 1800, so 1800 is left out; at 30:01 it is 1801 and 1800 comes in. A CHAP time that
// cannot be read gives 4294967295, the largest 32-bit unsigned number, while an unreadable STOP
// gives no points. The lambda makes the case name part of the test's name, so it may not hold
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Modes, ChapterListTest,
    ::testing::Values(
        ChapterCase{"every5of30min", "STOP: 00:30:00.000\n", 1, 5, ",300,600,900,1200,1500"},
        ChapterCase{"every5just_over", "STOP: 00:30:00.001\n", 1, 5, ",300,600,900,1200,1500"},
        ChapterCase{"every5over_a_second", "STOP: 00:30:01.000\n", 1, 5, ",300,600,900,1200,1500,1800"},
        ChapterCase{"every10short", "STOP: 00:09:59.000\n", 1, 10, ""},
        ChapterCase{"cut_points", kCuts, 0, 5, ",62,600,3601"},
        ChapterCase{"user_points", kCuts, 2, 5, ",600"},
        ChapterCase{"no_file", "-", 1, 5, ""},
        ChapterCase{"unreadable_time", "CHAP: soon\n", 0, 5, ",4294967295"},
        ChapterCase{"unreadable_total", "STOP: soon\n", 1, 5, ""},
        ChapterCase{"key_needs_its_space", "CHAP:00:01:00.000\n", 0, 5, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the quoting by a round trip through a real shell: characters it would expand, split or
// drop must come back unchanged, and the empty argument must survive as a word.
TEST(ShellQuote, TheShellReadsEveryArgumentBack)
{
    const std::vector<std::string> args{"plain/path.vob", "with space", "it's", "$HOME", "a\"b", "back\\slash",
                                        "`date`", "semi;colon", "", "-c0,300", "--file=/x y/z.vob", "*.vob"};
    // The brackets make the empty argument and the spaces visible: "" prints as [], and a split
    // "with space" would print as two lines.
    std::vector<std::string> command{"/bin/sh", "-c", "for a in " + ShellCommandLine(args) +
                                                            "; do printf '[%s]\\n' \"$a\"; done"};
    test::RunResult run = test::RunProgram(command);
    std::string expected;
    for (const std::string& arg : args)
        expected += "[" + arg + "]\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(ShellQuote("-c0,300,600"), "-c0,300,600");
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
}

// Four elements share three VOBs, with element 1 left without one, so element numbers and title
// set numbers differ from there on. The paths are names only: nothing is written to disk here.
DvdJob ThreeTitles(const fs::path& dir)
{
    DvdJob job;
    job.dvdDirectory = dir.string() + "/";
    job.vobs = {(dir / "a.vob").string(), (dir / "b b.vob").string(), (dir / "c.vob").string()};
    for (int i = 0; i < 4; ++i) {
        MenuElement element;
        element.title = "Show " + std::to_string(i);
        // The left edge moves by one pixel per element, so a button in the menu command shows
        // which element it came from.
        element.buttonRect = {20 + i, 85, 330, 125};
        job.elements.push_back(element);
    }
    job.elements[0].vob = 0;
    job.elements[2].vob = 1; // element 1 has no VOB
    job.elements[3].vob = 2;
    job.elements[3].extraVobs = (dir / "c2.vob").string() + "|" + (dir / "c3.vob").string() + "|";
    return job;
}

TEST(DvdauthorCommands, TitleSetAndMenuLines)
{
    test::PathSandbox box("dvd_commands");
    DvdJob job = ThreeTitles(box.root);
    // c2.vob alone gets a chapter file, so c.vob and c3.vob have just -c0. Its 660 seconds at the
    // element's default chapter settings give 300 and 600; 900 is past the end.
    WriteText(box.root / "c2.vob.chp", "STOP: 00:11:00.000\n");
    const std::string dir = box.root.string();

    EXPECT_EQ(TitleSetCommand("/t/dvdauthor", job, job.elements[3]),
              (std::vector<std::string>{"/t/dvdauthor", "-o", dir, "--title", "-c0", "--instructions", "post=vmgm",
                                        "--file=" + dir + "/c.vob", "-c0,300,600", "--file=" + dir + "/c2.vob",
                                        "-c0", "--file=" + dir + "/c3.vob"}));
    // Buttons widened by a pixel; numbered by the title sets made, which an
    // element without a VOB does not count.
    EXPECT_EQ(MenuCommand("/t/dvdauthor", job),
              (std::vector<std::string>{"/t/dvdauthor", "-o", dir, "-T", "--menu", "--button", "19x84-331x126,vts1",
                                        "--button", "21x84-331x126,vts2", "--button", "22x84-331x126,vts3",
                                        "--file=" + dir + "/menu.mpg"}));
    // A cell on the picture's edge stays on the picture when widened.
    job.elements[0].buttonRect = {0, 0, 720, 480};
    // Index 6 is the first button's value, after the program, -o, the directory, -T, --menu and
    // --button. Widening alone would give corners of -1 and 721x481.
    EXPECT_EQ(MenuCommand("/t/dvdauthor", job)[6], "0x0-720x480,vts1");
}

TEST(CleanDvdDirectory, RemovesTheFileSetAndKeepsVideoTs)
{
    test::PathSandbox box("dvd_clean");
    const fs::path dir = box.root;
    for (const char* name : {"make.sh", "menu.bmp", "menu.m2v", "overlay.bmp", "show.vob"})
        WriteText(dir / name, "x");
    fs::create_directories(dir / "VIDEO_TS/deeper/still");
    WriteText(dir / "VIDEO_TS/VTS_01_0.IFO", "x");
    WriteText(dir / "VIDEO_TS/deeper/still/f", "x");
    test::RecordingHost host;
    ASSERT_EQ(cleanDvdDirectory(dir.string() + "/", host), 0);
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_TRUE(fs::is_directory(dir / "VIDEO_TS"));
    EXPECT_TRUE(fs::is_empty(dir / "VIDEO_TS"));
    EXPECT_FALSE(fs::exists(dir / "make.sh"));
    EXPECT_FALSE(fs::exists(dir / "menu.bmp"));
    EXPECT_TRUE(fs::exists(dir / "show.vob")); // not the build's
}

TEST(CleanDvdDirectory, AnEntryThatStaysFailsTheCleanUp)
{
    // Permission bits do not stop root, so the removal below would succeed and the test would
    // fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root removes files from a read-only folder";
    test::PathSandbox box("dvd_clean_fail");
    const fs::path dir = box.root;
    fs::create_directories(dir / "VIDEO_TS");
    WriteText(dir / "VIDEO_TS/VIDEO_TS.IFO", "x");
    // Removing a file needs write permission on its folder, not on the file. 0555 still lets the
    // folder be listed, so the clean-up finds the entry and fails at removing it.
    chmod((dir / "VIDEO_TS").c_str(), 0555);
    test::RecordingHost host;
    EXPECT_EQ(cleanDvdDirectory(dir.string(), host), -1);
    // Write permission comes back before the ASSERT, which leaves the test at once on failure and
    // would keep the folder read-only.
    chmod((dir / "VIDEO_TS").c_str(), 0755);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Failed to remove FILE: '" + (dir / "VIDEO_TS/VIDEO_TS.IFO").string() +
                                      "'... exiting...\n");
    EXPECT_EQ(host.boxes[0].caption, "Vexlin DVD Cleanup");
}

TEST(CleanDvdDirectory, AVideoTsThatCannotBeOpenedFailsTheCleanUp)
{
    test::PathSandbox box("dvd_clean_notdir");
    WriteText(box.root / "VIDEO_TS", "a file, not a folder");
    test::RecordingHost host;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cleanDvdDirectory(box.root.string(), host), -1);
    const std::string text = "ERROR: Failed to open dir '" + (box.root / "VIDEO_TS").string() + "'\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, text);
}

// A VIDEO_TS that is a symbolic link is not followed: what it points at stays.
TEST(CleanDvdDirectory, AVideoTsLinkIsNotFollowed)
{
    test::PathSandbox box("dvd_clean_link");
    fs::create_directories(box.root / "elsewhere");
    WriteText(box.root / "elsewhere/keep", "x");
    fs::create_directories(box.root / "dvd");
    fs::create_directory_symlink(box.root / "elsewhere", box.root / "dvd/VIDEO_TS");
    test::RecordingHost host;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cleanDvdDirectory((box.root / "dvd").string(), host), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(box.root / "elsewhere/keep"));
}

TEST(RunTool, ReportsExitStatusSignalAndStartFailure)
{
    int waits = 0;
    ToolRun ok = runTool({"/bin/sh", "-c", "sleep 0.3; echo done"}, [&] { ++waits; }, false);
    EXPECT_TRUE(ok.succeeded());
    EXPECT_EQ(ok.outputTail, "done\n");
    EXPECT_GE(waits, 2); // the window went on while it ran

    ToolRun failed = runTool({"/bin/sh", "-c", "echo broken >&2; exit 3"}, nullptr, false);
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.outputTail, "broken\n");

    // $$ is the shell's own process number, so the tool itself dies by the signal and does not
    // exit with a status.
    ToolRun killed = runTool({"/bin/sh", "-c", "kill -9 $$"}, nullptr, false);
    EXPECT_EQ(killed.signal, 9);
    EXPECT_FALSE(killed.succeeded());

    // `started` tells a program that could not be run from one that ran and failed, like the exit
    // status 3 above.
    ToolRun missing = runTool({"/nonexistent/rasterpipe"}, nullptr, false);
    EXPECT_FALSE(missing.started);
}

} // namespace
