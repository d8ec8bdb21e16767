// Our dvdauthor front takes exactly the build's two command lines: anything
// else is refused with its usage before dvdauthor runs, and a menu stream
// without the sub-picture the buttons belong to fails with a message.
#include "tests/support/PathSandbox.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace vexlin;

namespace {

const std::string kFront = std::string(VEXLIN_BIN_DIR) + "/dvdauthor";

TEST(DvdauthorFront, RefusesOtherCommandLines)
{
    test::PathSandbox box("dvdauthor_front_usage");
    const std::string dir = box.root.string();
    // These command lines are refused on their shape alone, with exit status 2; a wrong value
    // within a right shape gives 1 in the next test. So a.vob and m.mpg need not exist.
    const std::vector<std::vector<std::string>> refused{
        {},
        {"-o", dir, "-t", "a.vob"},                                                  // the packaged syntax
        {"-o", dir, "--title", "-c0", "--file=a.vob"},                               // no instructions
        {"-o", dir, "--title", "-c0", "--instructions", "post=vmgm"},                // no VOB
        {"-o", dir, "--title", "-c0", "--instructions", "post=vmgm", "--file=a.vob", "-c0"}, // half a pair
        {"-o", dir, "--title", "0", "--instructions", "post=vmgm", "--file=a.vob"},  // no -c
        {"-o", dir, "-T", "--menu"},                                                 // no menu stream
        {"-o", dir, "-T", "--button", "1x1-9x9,vts1", "--file=m.mpg"},               // no --menu
        {"-o", dir, "-T", "--menu", "--file=m.mpg", "--button", "1x1-9x9,vts1"},     // file not last
    };
    for (const auto& tail : refused) {
        std::vector<std::string> args{kFront};
        args.insert(args.end(), tail.begin(), tail.end());
        test::RunResult run = test::RunProgram(args);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("usage: dvdauthor -o DIR --title"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(fs::is_empty(box.root)); // nothing written
}

TEST(DvdauthorFront, RefusesBadValues)
{
    test::PathSandbox box("dvdauthor_front_values");
    const std::string dir = box.root.string();
    const std::string menu = (box.root / "menu.mpg").string();
    // One pack's length of zeros: the file can be read but holds no pack, so the front gets as far
    // as looking for the sub-picture instead of stopping at "cannot read".
    std::ofstream(menu) << std::string(2048, '\0');
    struct Case {
        std::vector<std::string> tail;
        std::string message;
    };
    // Each case has the right shape and one bad value. The chapter list is quoted without its -c,
    // and a number followed by a letter is refused, not cut. A button is refused when its corners
    // are swapped or its title set is 0, as title sets count from 1. dvdauthor runs a file name
    // ending in '|' as a command, so `ran` would appear if that name got through.
    const std::vector<Case> cases{
        {{"--title", "-c0,,300", "--instructions", "post=vmgm", "--file=a.vob"}, "bad chapter list '0,,300'"},
        {{"--title", "-c0,4294967295x", "--instructions", "post=vmgm", "--file=a.vob"}, "bad chapter list"},
        {{"--title", "-c0", "--instructions", "post=vmgm", "--file=touch " + dir + "/ran |"},
         "a file name ending in '|' would be run as a command"},
        {{"-T", "--menu", "--button", "9x9-1x1,vts1", "--file=" + menu}, "bad button '9x9-1x1,vts1'"},
        {{"-T", "--menu", "--button", "1x1-9x9,vts0", "--file=" + menu}, "bad button"},
        {{"-T", "--menu", "--button", "1x1-9x9,vts1", "--file=" + menu},
         "the menu stream has no sub-picture (stream 0) to add the buttons to"},
        {{"-T", "--menu", "--button", "1x1-9x9,vts1", "--file=" + dir + "/none.mpg"}, "cannot read"},
    };
    for (const Case& c : cases) {
        // -o and the directory are common to the cases, so a tail starts at the mode switch.
        std::vector<std::string> args{kFront, "-o", dir};
        args.insert(args.end(), c.tail.begin(), c.tail.end());
        test::RunResult run = test::RunProgram(args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // Neither may appear: the refusal has to come before dvdauthor creates VIDEO_TS or a shell
    // runs `touch`.
    EXPECT_FALSE(fs::exists(box.root / "VIDEO_TS"));
    EXPECT_FALSE(fs::exists(box.root / "ran"));
}

} // namespace
