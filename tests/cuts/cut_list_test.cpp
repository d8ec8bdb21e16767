// The cut file grammar, the tables, the listing and the in-cut test.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"

namespace vexlin {
namespace {

// Runs cut list texts through the loader and checks the return code, the messages, and the cut and
// chapter tables left in the engine. The tests share the state behind engine(), so the fixture
// resets it before and after each one; otherwise cuts loaded by one test would still be there for
// the next. Two parameterized suites cover single lines and the sorting and merging of several,
// and the remaining tests cover limits, file lookup, listing and time queries. Positions are 90
// kHz ticks, so 00:01:00.000 is 60 * 90000 = 5400000.
class CutListTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }

    int Load(const std::string& text) { return LoadCutText(text.data(), text.size()); }
    const CutTable& cuts() const { return engine().cuts; }
    const ChapterTable& chapters() const { return engine().chapters; }
};

// One line of cut file text and the entry it must produce. A frame number of -1 means that the
// line gave none.
struct CutLineCase {
    const char* line;
    uint32_t start, end;
    int32_t frameStart, frameEnd;
};

class CutLineTable : public CutListTest, public ::testing::WithParamInterface<CutLineCase> {};

TEST_P(CutLineTable, ReadsOneCut)
{
    const CutLineCase& c = GetParam();
    ASSERT_EQ(Load(std::string(c.line) + "\n"), kCutFileLoaded);
    ASSERT_EQ(cuts().count, 1);
    const CutEntry& entry = cuts().entries[0];
    EXPECT_EQ(entry.start, c.start);
    EXPECT_EQ(entry.end, c.end);
    EXPECT_EQ(entry.frameAccurateStart, c.frameStart);
    EXPECT_EQ(entry.frameAccurateEnd, c.frameEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CutLineTable,
    ::testing::Values(CutLineCase{"1000 2000", 1000, 2000, -1, -1}, CutLineCase{"1000,2000 3 4", 1000, 2000, 3, 4},
                      CutLineCase{"1000\t2000 3", 1000, 2000, -1, -1},
                      // The digits after the point count milliseconds.
                      CutLineCase{"0:1:2.5 0:1:3.0", 5580450, 5580000 + 90000, -1, -1},
                      CutLineCase{"00:01:00.000 00:02:00.000", 5400000, 10800000, -1, -1},
                      CutLineCase{"00:01:00.000,00:02:00.000 2 5", 5400000, 10800000, 2, 5},
                      CutLineCase{"00:01:00.000 00:02:00.000 7", 5400000, 10800000, -1, -1},
                      CutLineCase{"00:10:00.000 13:15:21.858", 54000000, kCutToEnd, -1, -1},
                      CutLineCase{"00:00:01.000 00:00:02.000\r", 90000, 180000, -1, -1}),
    [](const ::testing::TestParamInfo<CutLineCase>& info) { return "Line" + std::to_string(info.index); });

TEST_F(CutListTest, ChaptersCommentsAndBlankLines)
{
    // The chapter tag matches in any mix of case, with or without a space after the colon. The
    // carriage return in the first chapter line and the empty line must not disturb the parse.
    ASSERT_EQ(Load("# a comment\n; another\n\nchap:00:10:00.000\r\nCHAP: 00:00:01.500\nChap:not a time\n"
                   "1000 2000\n"),
              kCutFileLoaded);
    EXPECT_EQ(cuts().count, 1);
    // The chapter whose time cannot be read still takes a slot, so the count is 3 although only
    // two hold a time.
    ASSERT_EQ(chapters().count, 3);
    EXPECT_EQ(chapters().pts[0], 54000000u);
    EXPECT_EQ(chapters().pts[1], 135000u);
    EXPECT_EQ(chapters().pts[2], kNoChapter); // never reached
    EXPECT_EQ(chapters().pts[3], kNoChapter);
}

TEST_F(CutListTest, UnknownLineIsAnError)
{
    MessageRecorder messages;
    // A single time is neither a cut nor a chapter. The good line before it does not save the
    // load: the result is the error code, and the message quotes the offending line.
    EXPECT_EQ(Load("1000 2000\n00:01:00.000\n3000 4000\n"), kCutFileBadLine);
    EXPECT_EQ(messages.text(), "ERROR PARSING CUT FILE: Unknown line format: '00:01:00.000'\n");
    // A line of blanks is not an empty line: it is refused like any unknown text.
    EXPECT_EQ(Load("  \n"), kCutFileBadLine);
}

// The second load is shorter than the first, so leftovers would show: entry 1 must be unset again
// and the chapter gone, not just hidden behind a smaller count.
TEST_F(CutListTest, LoadingReplacesTheTables)
{
    ASSERT_EQ(Load("1000 2000\n3000 4000\nCHAP: 00:00:01.000\n"), kCutFileLoaded);
    ASSERT_EQ(Load("5000 6000\n"), kCutFileLoaded);
    EXPECT_EQ(cuts().count, 1);
    EXPECT_EQ(cuts().entries[0].start, 5000u);
    EXPECT_EQ(cuts().entries[1].start, 0xFFFFFFFFu);
    EXPECT_EQ(chapters().count, 0);
}

TEST_F(CutListTest, LinesBeyondTheTablesAreReportedAndIgnored)
{
    std::string text;
    // Two cuts too many, each 500 ticks long with a gap of 500 before the next, so that merging
    // cannot lower the count. The last one kept is number 255, which starts at 255000.
    for (int i = 0; i < kMaxCuts + 2; ++i)
        text += std::to_string(i * 1000) + " " + std::to_string(i * 1000 + 500) + "\n";
    // One chapter too many. The seconds are i % 10 to stay a single digit, so the chapter that is
    // turned away, i = 256, reads 00:00:06.000.
    for (int i = 0; i < kMaxChapters + 1; ++i)
        text += "CHAP: 00:00:0" + std::to_string(i % 10) + ".000\n";
    MessageRecorder messages;
    // Running out of room is only a warning: the load still succeeds, and full cuts do not keep
    // chapters from being read.
    ASSERT_EQ(Load(text), kCutFileLoaded);
    EXPECT_EQ(cuts().count, kMaxCuts);
    EXPECT_EQ(cuts().entries[kMaxCuts - 1].start, 255000u);
    EXPECT_EQ(chapters().count, kMaxChapters);
    EXPECT_TRUE(messages.contains("Warning: The cut list holds more than 256 cuts. Ignoring line: '256000 256500'\n"));
    EXPECT_TRUE(messages.contains("Warning: The cut list holds more than 256 cuts. Ignoring line: '257000 257500'\n"));
    EXPECT_TRUE(messages.contains("Warning: The cut list holds more than 256 chapters. Ignoring line: 'CHAP: "
                                  "00:00:06.000'\n"));
}

TEST_F(CutListTest, OverlongLineIsCutWithAMessage)
{
    // 401 characters, well past the limit of 255. The remainder must be skipped up to the line's
    // end; taken as a line of its own, the x's would be an unknown format and fail the load.
    std::string comment = "#" + std::string(400, 'x');
    MessageRecorder messages;
    ASSERT_EQ(Load(comment + "\n1000 2000\n"), kCutFileLoaded);
    EXPECT_EQ(cuts().count, 1);
    EXPECT_TRUE(messages.contains("Warning: Cut list line longer than 255 characters, the rest is ignored: '#xxx"));
}

TEST_F(CutListTest, FileLookupTriesTheCutExtension)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/cutlistXXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string base = std::string(directory) + "/show";
    std::FILE* file = std::fopen((base + ".cut").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("1000 2000\n", file);
    std::fclose(file);

    // Only show.cut exists, so the bare name succeeds through the added extension, while the full
    // name below opens as given.
    EXPECT_EQ(LoadCutFile(base.c_str()), kCutFileLoaded);
    EXPECT_EQ(cuts().count, 1);
    EXPECT_EQ(LoadCutFile((base + ".cut").c_str()), kCutFileLoaded);
    EXPECT_EQ(cuts().count, 1);

    MessageRecorder messages;
    std::string missing = std::string(directory) + "/none";
    // The message names the file as the caller gave it, without the extension. A failed open also
    // leaves the table empty instead of keeping the cut from the load before.
    EXPECT_EQ(LoadCutFile(missing.c_str()), kCutFileMissing);
    EXPECT_EQ(messages.text(), "Error: Could not open the cut list file: '" + missing + "'\n");
    EXPECT_EQ(cuts().count, 0);

    // rmdir removes only an empty directory, so the file has to go first.
    std::remove((base + ".cut").c_str());
    rmdir(directory);
}

TEST_F(CutListTest, Listing)
{
    ASSERT_EQ(Load("1000 2000\n00:01:02.005 00:02:00.000\nCHAP: 00:10:00.000\n"), kCutFileLoaded);
    // Recording starts after the load, so the text compared is the listing alone. Times are cut
    // down to whole milliseconds: 1000 / 90 = 11.1 prints as .011.
    MessageRecorder messages;
    PrintCutList();
    EXPECT_EQ(messages.text(), "CutList:\n"
                               "\t  0 = (     1000) - 00:00:00.011 -> (     2000) - 00:00:00.022\n"
                               "\t  1 = (  5580450) - 00:01:02.005 -> ( 10800000) - 00:02:00.000\n"
                               "\n"
                               "Chapter List:\n"
                               "\t  0 = ( 54000000) - 00:10:00.000\n"
                               "\n"
                               "\nCut list loaded!\n\n");
}

TEST_F(CutListTest, TimeText)
{
    EXPECT_EQ(FormatTime(5580450), "00:01:02.005");
    EXPECT_EQ(ParseTime("0:1:2.5"), 5580450u);
    // The largest tick value formats as 13:15:21.858, and parsing that text gives kCutToEnd, so an
    // open end survives being printed and read back.
    EXPECT_EQ(ParseTime(FormatTime(0xFFFFFFFFu).c_str()), kCutToEnd);
    // Hours, minutes and seconds are all required; two fields give the all-ones value that marks
    // an unreadable time.
    EXPECT_EQ(ParseTime("12:30"), 0xFFFFFFFFu);
}

// The multiplexers visit the cuts in table order and leave each on its end
// frame, so loading puts them in time order and makes cuts that overlap,
// touch or repeat one.
struct MergeCase {
    const char* name;
    const char* text;
    std::vector<CutEntry> expected; // start, end, frame-accurate start and end
    bool reported;
};

class CutMergeTable : public CutListTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(CutMergeTable, SortsAndMerges)
{
    const MergeCase& c = GetParam();
    MessageRecorder messages;
    ASSERT_EQ(Load(c.text), kCutFileLoaded);
    // Stops the test on a wrong count, since comparing entries pairwise would then only add noise;
    // the recorded messages help to explain the difference.
    ASSERT_EQ(cuts().count, static_cast<int>(c.expected.size())) << messages.text();
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE("cut " + std::to_string(i));
        const CutEntry& entry = cuts().entries[i];
        EXPECT_EQ(entry.start, c.expected[i].start);
        EXPECT_EQ(entry.end, c.expected[i].end);
        EXPECT_EQ(entry.frameAccurateStart, c.expected[i].frameAccurateStart);
        EXPECT_EQ(entry.frameAccurateEnd, c.expected[i].frameAccurateEnd);
    }
    // The entries given up are empty again.
    EXPECT_EQ(cuts().entries[c.expected.size()].start, 0xFFFFFFFFu);
    EXPECT_EQ(messages.contains("sorted and merged"), c.reported) << messages.text();
}

// Builds an expected entry. Only the four fields set here are compared, so the others keep their
// defaults.
CutEntry Entry(uint32_t start, uint32_t end, int32_t frameStart = -1, int32_t frameEnd = -1)
{
    CutEntry entry;
    entry.start = start;
    entry.end = end;
    entry.frameAccurateStart = frameStart;
    entry.frameAccurateEnd = frameEnd;
    return entry;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CutMergeTable,
    ::testing::Values(
        MergeCase{"InOrder", "1000 2000\n3000 4000 1 2\n", {Entry(1000, 2000), Entry(3000, 4000, 1, 2)}, false},
        MergeCase{"OutOfOrder",
                  "5000 6000\n1000 2000 3 4\n3000 4000\n",
                  {Entry(1000, 2000, 3, 4), Entry(3000, 4000), Entry(5000, 6000)},
                  true},
        MergeCase{"Repeated", "1000 2000\n1000 2000\n3000 4000\n", {Entry(1000, 2000), Entry(3000, 4000)}, true},
        MergeCase{"Touching", "1000 2000\n2000 3000\n", {Entry(1000, 3000)}, true},
        MergeCase{"SameStartTheEarlierFieldWins", "3000 4000 5 -1\n3000 5000 -1 -1\n", {Entry(3000, 5000, -1, -1)},
                  true},
        // The merged cut keeps the first start's and the last end's frames.
        MergeCase{"OverlapChain",
                  "3900 6000 0 5\n1000 3000 2 1\n2500 4000 4 4\n",
                  {Entry(1000, 6000, 2, 5)},
                  true},
        MergeCase{"Contained", "1000 5000 1 2\n2000 3000 3 4\n", {Entry(1000, 5000, 1, 2)}, true},
        MergeCase{"IntoTheCutToTheEnd",
                  "00:10:00.000 13:15:21.858\n00:11:00.000 00:12:00.000\n00:01:00.000 00:02:00.000\n",
                  {Entry(5400000, 10800000), Entry(54000000, kCutToEnd)},
                  true},
        // A cut that does not end after its start would never be left.
        MergeCase{"EmptyAndBackwards", "3000 3000\n1000 2000\n5000 4000\n", {Entry(1000, 2000)}, true},
        // Start and end in the same GOP: a cut when its last field removed
        // is not before its first.
        MergeCase{"InsideOneGop",
                  "3000 3000 4 10\n5000 5000 6 6\n6000 6000 7 2\n7000 7000 -1 3\n8000 8000 3 -1\n"
                  "9000 9000 5 4\n",
                  {Entry(3000, 3000, 4, 10), Entry(5000, 5000, 6, 6), Entry(7000, 7000, -1, 3)},
                  true}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST_F(CutListTest, MergeIsReportedOnce)
{
    MessageRecorder messages;
    // 1000-2000 and 1500-2500 overlap, and 3000-4000 is there twice, so four cuts become two.
    // Sorting, overlap and repetition together must still give a single note.
    ASSERT_EQ(Load("3000 4000\n1000 2000\n1500 2500\n3000 4000\n"), kCutFileLoaded);
    EXPECT_EQ(messages.text(), "Note: The cut list was out of time order or had overlapping cuts: sorted and merged (4 "
                               "cut(s) read, 2 kept).\n");
}

// The two rules differ only on a cut's first millisecond.
TEST_F(CutListTest, InsideRulesToTheMillisecond)
{
    ASSERT_EQ(Load("00:00:01.000 00:00:02.000\n"), kCutFileLoaded);
    const struct {
        uint32_t pts;
        bool strictly, fromStart;
    } cases[] = {
        {89999, false, false},
        {90000, false, true}, // the start itself
        {90089, false, true}, // still the start's millisecond
        {90090, true, true},   {179999, true, true},
        {180000, false, false}, // the end
        {180050, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrictlyInsideCut(c.pts), c.strictly) << c.pts;
        EXPECT_EQ(InsideCutFromStart(c.pts), c.fromStart) << c.pts;
    }
    ResetEngine();
    EXPECT_FALSE(StrictlyInsideCut(120000)); // no cut list
    EXPECT_FALSE(InsideCutFromStart(120000));
}

TEST_F(CutListTest, CutTimeIsTheMillisecondOfTheThirtyTwoBitStamp)
{
    EXPECT_EQ(CutTimeOf(90089), 90000u);
    EXPECT_EQ(RoundToCutTime(90090), 90090);
    // Past 2^32 the stamp's own millisecond, on the widened line.
    const int64_t wide = (int64_t{1} << 32) + 100;
    EXPECT_EQ(CutTimeOf(wide), 90u);
    EXPECT_EQ(RoundToCutTime(wide), (int64_t{1} << 32) + 90);
}

// Two cuts that meet inside one GOP, with frames kept between the first's
// end frame and the second's start frame, stay two cuts, said nothing of;
// the strict rule takes their meeting point as inside (no writer that cuts
// on GOP boundaries keeps a frame there).
TEST_F(CutListTest, CutsMeetingInsideOneGopStayTwo)
{
    MessageRecorder messages;
    ASSERT_EQ(Load("00:00:35.005 00:00:36.506 5 3\n00:00:36.506 00:00:38.008 9 2\n"), kCutFileLoaded);
    ASSERT_EQ(cuts().count, 2);
    EXPECT_TRUE(CutsMeetInsideGop(cuts().entries[0], cuts().entries[1]));
    EXPECT_EQ(messages.text(), "");
    const uint32_t meeting = cuts().entries[0].end;
    EXPECT_EQ(CutIndexStrictlyInside(meeting), 1);
    EXPECT_EQ(CutIndexStrictlyInside(meeting - 90), 0);
    EXPECT_TRUE(InsideCutFromStart(meeting));

    // At the same frame, or the second from an earlier one: they overlap.
    for (const char* text : {"00:00:35.005 00:00:36.506 5 3\n00:00:36.506 00:00:38.008 3 2\n",
                             "00:00:35.005 00:00:36.506 5 3\n00:00:36.506 00:00:38.008 2 2\n",
                             "00:00:35.005 00:00:36.506 5 -1\n00:00:36.506 00:00:38.008 0 2\n",
                             // The field right after the first's last: nothing between.
                             "00:00:35.005 00:00:36.506 5 3\n00:00:36.506 00:00:38.008 4 2\n"}) {
        MessageRecorder merged;
        ASSERT_EQ(Load(text), kCutFileLoaded);
        EXPECT_EQ(cuts().count, 1) << text;
        EXPECT_TRUE(merged.contains("overlapping")) << text;
    }
    // Overlapping, ending in the same GOP: merged up to the later end frame.
    ASSERT_EQ(Load("00:00:35.005 00:00:36.506 5 9\n00:00:36.506 00:00:36.506 7 12\n"), kCutFileLoaded);
    ASSERT_EQ(cuts().count, 1);
    EXPECT_EQ(cuts().entries[0].frameAccurateEnd, 12);
    // The second inside that GOP, after the first's end: two cuts.
    ASSERT_EQ(Load("00:00:35.005 00:00:36.506 5 3\n00:00:36.506 00:00:36.506 9 12\n"), kCutFileLoaded);
    EXPECT_EQ(cuts().count, 2);
    // A cut ending on the GOP boundary and one starting at a frame of it.
    ASSERT_EQ(Load("00:00:35.005 00:00:36.506 5 -1\n00:00:36.506 00:00:38.008 4 2\n"), kCutFileLoaded);
    EXPECT_EQ(cuts().count, 2);
}

} // namespace
} // namespace vexlin
