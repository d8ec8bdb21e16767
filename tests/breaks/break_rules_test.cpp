// The break rules on hand-made moments, and the proposal they are written as.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/breaks/BreakFinder.h"
#include "engine/breaks/BreakRules.h"
#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

namespace {

using namespace vexlin;

// Times here count 90000 ticks to the second, so a frame of 3003 ticks lasts about 33.37 ms.
constexpr int64_t kSecond = 90000;
constexpr int64_t kFrame = 3003;
// Ten seconds on the clock, not zero: a moment at 600 s from the start is printed as 00:10:10 in
// the notes.
constexpr int64_t kStart = 900000; // the recording's first picture

// A moment of `frames` black and silent pictures from `seconds` on.
QuietMoment At(double seconds, int frames)
{
    QuietMoment moment;
    moment.start = kStart + static_cast<int64_t>(seconds * kSecond);
    // The end is exclusive, the tick at which the first picture after the moment starts: ten
    // frames from 600 s end at about 600.334 s.
    moment.end = moment.start + frames * kFrame;
    moment.frames = frames;
    return moment;
}

// An hour of pictures with an I-frame every 15.
BreakSignals Hour(std::vector<QuietMoment> moments)
{
    BreakSignals signals;
    signals.moments = std::move(moments);
    // The step is 45045 ticks, about half a second, which gives 7193 I-frames over the hour. The
    // list comes out in ascending order, and no I-frame lies at or past the end of the last
    // picture.
    for (int64_t pts = kStart; pts < kStart + 3600 * kSecond; pts += 15 * kFrame)
        signals.iFrames.push_back(pts);
    signals.firstVideoPts = kStart;
    signals.lastVideoEnd = kStart + 3600 * kSecond;
    return signals;
}

struct RuleCase {
    const char* name;
    std::vector<QuietMoment> moments;
    std::vector<std::pair<double, double>> breaks; // seconds from the start: first bound's start, last's end
    // Runs parallel to `breaks`: the test reads both with one index, so every expected break needs
    // its count of spots here.
    std::vector<int> spots;
};

class BreakRulesTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(BreakRulesTest, FindsTheBreaksOfTheMoments)
{
    const RuleCase& c = GetParam();
    const BreakVerdicts verdicts = JudgeBreaks(Hour(c.moments), BreakSettings());
    // Stops the case on a wrong count, since the loop below indexes the found breaks by the
    // expected ones.
    ASSERT_EQ(verdicts.breaks.size(), c.breaks.size());
    for (size_t index = 0; index < c.breaks.size(); ++index) {
        const ProposedBreak& found = verdicts.breaks[index];
        // A millisecond is 90 ticks, ample room for the fraction of a tick that At() drops when it
        // turns seconds into ticks.
        EXPECT_NEAR(static_cast<double>(found.start - kStart) / kSecond, c.breaks[index].first, 0.001);
        EXPECT_NEAR(static_cast<double>(found.end - kStart) / kSecond, c.breaks[index].second, 0.001);
        EXPECT_EQ(found.spots, c.spots[index]);
        // The cut runs between the I-frames nearest to the break's ends.
        EXPECT_LE(std::llabs(found.cutStart - found.start), 15 * kFrame / 2);
        // With I-frames 45045 ticks apart, the nearest one is at most 22522 ticks (a quarter of a
        // second) away from any point between two of them.
        EXPECT_LE(std::llabs(found.cutEnd - found.end), 15 * kFrame / 2);
        // Hour() puts its I-frames at whole multiples of the step from kStart, so a remainder of
        // zero shows that the cut starts exactly on one.
        EXPECT_EQ((found.cutStart - kStart) % (15 * kFrame), 0);
    }
    EXPECT_EQ(verdicts.notes.size() >= c.moments.size(), true);
}

// Adding kF to a start makes up for the length of the ten-frame moment before it. In "two_spots"
// the first moment ends at 600 + kF and the second starts at 615 + kF, so the spot between them is
// 15 s; the next is 30 s, and the break ends at 645 + 3 * kF with the last moment.
const double kF = 10 * 3003.0 / kSecond; // ten frames, in seconds

// Each row's name becomes part of its test's name, so it must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, BreakRulesTest,
    ::testing::Values(
        RuleCase{"two_spots", {At(600, 10), At(615 + kF, 10), At(645 + 2 * kF, 10)}, {{600, 645 + 3 * kF}}, {2}},
        RuleCase{"two_breaks_apart",
                 {At(600, 10), At(630 + kF, 10), At(660 + 2 * kF, 10), At(1500, 20), At(1560, 20), At(1600, 20)},
                 {{600, 660 + 3 * kF}, {1500, 1600 + 2 * kF}},
                 {2, 2}},
        // Fewer than three frames bound no spot: one spot of 40 s, not two.
        RuleCase{"short_moment_is_no_bound", {At(600, 10), At(615, 2), At(640, 10)}, {{600, 640 + kF}}, {1}},
        RuleCase{"long_moment_is_no_bound", {At(600, 250), At(640, 10), At(680, 10)}, {{640, 680 + kF}}, {1}},
        // One spot of 20 s is no break; a gap of 5 s is no spot.
        RuleCase{"single_short_spot", {At(600, 10), At(620, 10)}, {}, {}},
        RuleCase{"gap_too_short_for_a_spot", {At(600, 10), At(605, 10), At(610, 10)}, {}, {}},
        // Four spots of 100 s: longer than a break.
        RuleCase{"too_long_for_a_break", {At(600, 10), At(700, 10), At(800, 10), At(900, 10), At(1000, 10)}, {}, {}},
        // Black and silent through the show every 3 minutes: no spots.
        RuleCase{"show_pauses", {At(600, 10), At(780, 10), At(960, 10)}, {}, {}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(BreakRules, SaysWhyAMomentBoundsNoSpot)
{
    // One moment on each side of the allowed length and one within it. 300 frames last 10.01 s,
    // hence the end at 00:12:00.010 for a start of 700 s.
    const BreakVerdicts verdicts = JudgeBreaks(Hour({At(600, 1), At(700, 300), At(800, 10)}), BreakSettings());
    ASSERT_EQ(verdicts.notes.size(), 3u);
    EXPECT_EQ(verdicts.notes[0],
              "Black and silent at 00:10:10.000 - 00:10:10.033 (1 frame): too short for a spot's bound");
    EXPECT_EQ(verdicts.notes[1],
              "Black and silent at 00:11:50.000 - 00:12:00.010 (300 frames): too long for a spot's bound");
    EXPECT_EQ(verdicts.notes[2], "Black and silent at 00:13:30.000 - 00:13:30.333 (10 frames): a spot's bound");
}

TEST(BreakRules, NeverCutsTheWholeRecording)
{
    BreakSignals signals = Hour({At(0, 10), At(20, 10), At(40, 10)});
    // Replaces the half-second grid with three I-frames, so that those nearest to the break (0 to
    // about 40.3 s) are the first and the last of the recording. Its length alone would not rule
    // it out: the table accepts a break of about 40 s.
    signals.iFrames = {kStart, kStart + 20 * kSecond, kStart + 40 * kSecond};
    signals.lastVideoEnd = kStart + 41 * kSecond;
    const BreakVerdicts verdicts = JudgeBreaks(signals, BreakSettings());
    EXPECT_TRUE(verdicts.breaks.empty());
    ASSERT_FALSE(verdicts.notes.empty());
    // The refusal comes after the notes on the single moments, so it is looked for in the last
    // one.
    EXPECT_NE(verdicts.notes.back().find("would cut the whole recording"), std::string::npos);
}

TEST(BreakProposal, IsACutFileWithTheProposedMarkersAndChapters)
{
    BreakSearch search;
    ProposedBreak found;
    found.start = 54000000;   // 00:10:00.000
    found.end = 59400000;     // 00:11:00.000
    // The cut's ends differ from the break's on purpose: 180 ticks earlier is 2 ms (00:09:59.998),
    // 3003 ticks later is 33 ms (00:11:00.033). The text must show the break's own times in the
    // comment line and the cut's times in the row that is read back.
    found.cutStart = 53999820;
    found.cutEnd = 59403003;
    found.spots = 3;
    search.verdicts.breaks.push_back(found);
    search.chapters = {900000, 59403003};
    EXPECT_EQ(ProposalText(search), "# This cut file proposed by vexlin-breaks...\n"
                                    "\n"
                                    "# Proposed break 1: 3 spots, 00:10:00.000 - 00:11:00.000\n"
                                    "00:09:59.998   00:11:00.033     -1   -1\n"
                                    "# Chapters!\n"
                                    "CHAP:00:00:10.000\n"
                                    "CHAP:00:11:00.033\n"
                                    "# Done!\n");
    // The engine's reader takes it as one cut and two chapters.
    const std::string text = ProposalText(search);
    ASSERT_EQ(LoadCutText(text.data(), text.size()), kCutFileLoaded);
    EXPECT_EQ(engine().cuts.count, 1);
    EXPECT_EQ(engine().chapters.count, 2);
    // The text carries whole milliseconds of 90 ticks, so a time read back has lost any remainder
    // below that. This start is exactly 599998 ms and loses nothing.
    EXPECT_EQ(static_cast<int64_t>(engine().cuts.entries[0].start), 53999820 - 53999820 % 90);
    // The cuts and chapters were loaded into the shared engine(), not into anything local, and
    // would otherwise still be there for a later test in the same process.
    ResetEngine();
}

TEST(BreakProposal, DefaultPathReplacesTheExtension)
{
    // Only the last extension of the file name itself goes: "a.b.mpg" keeps its first dot, the dot
    // in "dir.v1" belongs to a folder, and a name that merely begins with a dot, like ".ty",
    // counts as having no extension.
    const std::pair<const char*, const char*> cases[] = {
        {"show.ty", "show.cut"},       {"/rec/Show Name.tmf", "/rec/Show Name.cut"},
        {"dir.v1/show", "dir.v1/show.cut"}, {"/rec/.ty", "/rec/.ty.cut"},
        {"a.b.mpg", "a.b.cut"},
    };
    for (const auto& [recording, proposal] : cases)
        EXPECT_EQ(DefaultProposalPath(recording), proposal) << recording;
}

TEST(BreakProposal, IsNeverWrittenOverAnExistingFile)
{
    // A writable array, because mkdtemp puts the folder's real name over the X's in place.
    char folder[] = "/tmp/break_rules_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/show.cut";
    MessageRecorder messages;
    ASSERT_TRUE(WriteNewFile(path, "first\n"));
    EXPECT_FALSE(WriteNewFile(path, "second\n"));
    EXPECT_TRUE(messages.contains("exists already"));
    std::ifstream in(path);
    std::stringstream kept;
    kept << in.rdbuf();
    // A refused write must also leave the first text whole, neither truncated nor appended to.
    EXPECT_EQ(kept.str(), "first\n");
    // The file goes first, as rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace
