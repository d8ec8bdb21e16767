// Cutdesk's cut file: the exact bytes it writes, reading them back (and
// cut files written by hand in the grammar kelpo reads), the default cut
// path, and the settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cutdesk/core/CutFile.h"
#include "cutdesk/core/KeyFile.h"
#include "engine/core/Engine.h"
#include "engine/cuts/CutList.h"

namespace vexlin::cutdesk {
namespace {

namespace fs = std::filesystem;

CutNode Node(uint32_t start, uint32_t end, int startField = -1, int endField = -1)
{
    return CutNode{formatCutTime(start) + "   " + formatCutTime(end), start, startField, end, endField, {}};
}

std::vector<std::string> Texts(const std::vector<CutNode>& nodes)
{
    std::vector<std::string> texts;
    for (const CutNode& node : nodes)
        texts.push_back(node.text);
    return texts;
}

TEST(CutFileText, IsTheBytesCutdeskWrites)
{
    // A start mark at key 0 (PTS 1), a field-accurate cut, a cut to the end.
    const std::vector<CutNode> nodes = {Node(1, 2702700), Node(5405400, 8108100, 17, 3),
                                        Node(10810800, 0xFFFFFFFFu, -1, 1234)};
    const std::vector<std::string> chapters = {"00:00:40.000", "00:01:50.110"};
    const std::string expected = "# This cut file created by the Vexlin Cutdesk...\n"
                                 "\n"
                                 "00:00:00.000   00:00:30.030     -1   -1\n"
                                 "00:01:00.060   00:01:30.090     17    3\n"
                                 "00:02:00.120   13:15:21.858     -1 1234\n"
                                 "# Chapters!\n"
                                 "CHAP:00:00:40.000\n"
                                 "CHAP:00:01:50.110\n"
                                 "# Done!\n";
    EXPECT_EQ(CutFileText(Texts(nodes), nodes, chapters), expected);
    // The list box's order is the file's; a text with no node writes nothing.
    const std::vector<std::string> order = {nodes[2].text, "no such cut", nodes[0].text};
    EXPECT_EQ(CutFileText(order, nodes, {}), "# This cut file created by the Vexlin Cutdesk...\n\n"
                                             "00:02:00.120   13:15:21.858     -1 1234\n"
                                             "00:00:00.000   00:00:30.030     -1   -1\n"
                                             "# Chapters!\n# Done!\n");
    EXPECT_EQ(CutFileText({}, {}, {}), "# This cut file created by the Vexlin Cutdesk...\n\n# Chapters!\n# Done!\n");
}

class CutFileDisk : public ::testing::Test {
protected:
    CutFileDisk() : dir_(fs::path(::testing::TempDir()) / ("cutfile_test_" + std::to_string(getpid())))
    {
        fs::create_directories(dir_);
    }
    ~CutFileDisk() override { fs::remove_all(dir_); }
    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }
    static std::string Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

TEST_F(CutFileDisk, SavedTwiceAndLoadedBackWritesTheSameBytes)
{
    const std::vector<CutNode> nodes = {Node(1, 2702700), Node(5405400, 8108100, 17, 3), Node(10810800, 0xFFFFFFFFu)};
    const std::vector<std::string> chapters = {"00:00:40.000"};
    ASSERT_EQ(writeCutFile(path("a.cut"), Texts(nodes), nodes, chapters), 0);
    ASSERT_EQ(writeCutFile(path("b.cut"), Texts(nodes), nodes, chapters), 0);
    EXPECT_EQ(Read(path("a.cut")), Read(path("b.cut")));
    EXPECT_EQ(Read(path("a.cut")), CutFileText(Texts(nodes), nodes, chapters));

    CutLists lists;
    lists.chapters = {"left alone?"};
    ASSERT_TRUE(readCutFile(path("a.cut"), &lists));
    ASSERT_EQ(lists.cuts.size(), 3u);
    EXPECT_EQ(lists.cuts[0].text, "00:00:00.000   00:00:30.030");
    EXPECT_EQ(lists.cuts[0].startPts, 0u); // the mark's PTS 1 is 0 in text
    EXPECT_EQ(lists.cuts[1].startField, 17);
    EXPECT_EQ(lists.cuts[1].endField, 3);
    EXPECT_EQ(lists.cuts[2].endPts, kCutToEnd);
    EXPECT_EQ(lists.chapters, chapters);
    EXPECT_TRUE(lists.messages.empty());
    ASSERT_EQ(writeCutFile(path("c.cut"), Texts(lists.cuts), lists.cuts, lists.chapters), 0);
    EXPECT_EQ(Read(path("c.cut")), Read(path("a.cut")));

    // Failures leave the lists alone.
    EXPECT_FALSE(readCutFile(path("missing.cut"), &lists));
    EXPECT_EQ(lists.cuts.size(), 3u);
    EXPECT_EQ(writeCutFile(path("no/such/folder/x.cut"), {}, {}, {}), -1);
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(writeCutFile("/dev/full", Texts(nodes), nodes, chapters), -1);
    }
}

TEST(ReadCutText, TheLoadingRules)
{
    // Only the frame lines.
    CutLists lists = ReadCutText("# This cut file created by the Vexlin Cutdesk...\n\n# Chapters!\n# Done!\n");
    EXPECT_TRUE(lists.cuts.empty());
    EXPECT_TRUE(lists.chapters.empty());

    lists = ReadCutText("; a comment\r\n"
                        "00:01:00.000   00:02:00.000\r\n"          // two times: both fields -1
                        "0:1:2.5 0:1:3.0 4 5\n"                    // not Cutdesk's own form: kept as read
                        "chap:00:10:00.000\n"                      // any letter case
                        "Chap: 00:11:00.000\n"                     // the text after the tag, unchanged
                        "CHAP:not a time\n");
    ASSERT_EQ(lists.cuts.size(), 2u);
    EXPECT_EQ(lists.cuts[0].text, "00:01:00.000   00:02:00.000");
    EXPECT_EQ(lists.cuts[0].startPts, 5400000u);
    EXPECT_EQ(lists.cuts[0].endPts, 10800000u);
    EXPECT_EQ(lists.cuts[0].startField, -1);
    EXPECT_EQ(lists.cuts[0].endField, -1);
    EXPECT_EQ(lists.cuts[1].text, "0:1:2.5   0:1:3.0");
    EXPECT_EQ(lists.cuts[1].startPts, 5580450u);
    EXPECT_EQ(lists.cuts[1].startField, 4);
    EXPECT_EQ(lists.cuts[1].endField, 5);
    EXPECT_EQ(lists.chapters, (std::vector<std::string>{"00:10:00.000", " 00:11:00.000", "not a time"}));
    EXPECT_TRUE(lists.messages.empty());
    // Written back, the texts not in Cutdesk's form are rewritten from their PTS.
    EXPECT_EQ(CutFileText(Texts(lists.cuts), lists.cuts, {}),
              "# This cut file created by the Vexlin Cutdesk...\n\n"
              "00:01:00.000   00:02:00.000     -1   -1\n"
              "00:01:02.005   00:01:03.000      4    5\n"
              "# Chapters!\n# Done!\n");
}

TEST(ReadCutText, AFileWrittenByHandInKelposGrammarLoadsAsKelpoReadsIt)
{
    const std::string text = "# by hand\n"
                             "1000 2000\n"
                             "1000,2000 3 4\n"
                             "00:05:00.000,00:06:00.000\n"
                             "00:07:00.000\t00:08:00.000 1 2\n"
                             "CHAP:00:10:00.000\n"
                             "00:01:00.000\n" // a single time: no cut
                             "junk here\n";
    CutLists lists = ReadCutText(text);
    ASSERT_EQ(lists.cuts.size(), 6u);
    EXPECT_EQ(lists.cuts[0].text, "00:00:00.011   00:00:00.022");
    EXPECT_EQ(lists.cuts[0].startPts, 1000u);
    EXPECT_EQ(lists.cuts[0].endPts, 2000u);
    EXPECT_EQ(lists.cuts[1].startField, 3);
    EXPECT_EQ(lists.cuts[1].endField, 4);
    EXPECT_EQ(lists.cuts[2].text, "00:05:00.000   00:06:00.000");
    EXPECT_EQ(lists.cuts[2].endPts, 32400000u);
    EXPECT_EQ(lists.cuts[3].text, "00:07:00.000   00:08:00.000");
    EXPECT_EQ(lists.cuts[3].endField, 2);
    // The unreadable lines are listed, with unreadable times, and told.
    EXPECT_EQ(lists.cuts[4].startPts, 5400000u);
    EXPECT_EQ(lists.cuts[4].endPts, 0xFFFFFFFFu);
    EXPECT_EQ(lists.cuts[5].text, "junk   here");
    EXPECT_EQ(lists.cuts[5].startPts, 0xFFFFFFFFu);
    EXPECT_EQ(lists.messages, (std::vector<std::string>{
                                  "ERROR PARSING CUT FILE: Unknown line format: '00:01:00.000'\n",
                                  "ERROR PARSING CUT FILE: Unknown line format: 'junk here'\n"}));
    EXPECT_EQ(lists.chapters, (std::vector<std::string>{"00:10:00.000"}));

    // The readable cuts are the ones the engine's loader takes from the same text.
    SetMessageSink([](const char*, size_t) {});
    const std::string readable = "1000 2000\n1000,2000 3 4\n00:05:00.000,00:06:00.000\n00:07:00.000\t00:08:00.000 1 2\n";
    ASSERT_EQ(LoadCutText(readable.data(), readable.size()), kCutFileLoaded);
    SetMessageSink(nullptr);
    CutLists same = ReadCutText(readable);
    const CutTable& table = engine().cuts;
    ASSERT_EQ(same.cuts.size(), 4u);
    // (Loading merges the two cuts over the same stretch into one.)
    EXPECT_EQ(table.entries[0].start, same.cuts[0].startPts);
    EXPECT_EQ(table.entries[table.count - 1].end, same.cuts[3].endPts);
    EXPECT_EQ(table.entries[table.count - 1].frameAccurateEnd, same.cuts[3].endField);
}

TEST(ReadCutText, AProposedMarkerMarksTheCutRightAfterIt)
{
    // A proposal as vexlin-breaks writes it, with markers that stand for no
    // cut: one before another comment, one before a chapter, one at the end.
    const std::string text = "# This cut file proposed by vexlin-breaks...\r\n"
                             "\n"
                             "# Proposed break 1: 3 spots, 00:01:00.000 - 00:02:30.000\r\n"
                             "00:01:00.000   00:02:30.000     -1   -1\n"
                             "00:03:00.000   00:03:10.000     -1   -1\n"
                             "# Proposed break 2: 2 spots\n"
                             "\n"
                             "00:04:00.000   00:05:00.000      3   -1\n"
                             "# Proposed break 3\n"
                             "# a comment between\n"
                             "00:06:00.000   00:07:00.000\n"
                             "# Proposed break 4\n"
                             "CHAP:00:07:30.000\n"
                             "00:08:00.000   00:09:00.000\n"
                             "# proposed, not the marker's case\n"
                             "00:10:00.000   00:11:00.000\n"
                             "# Chapters!\n"
                             "CHAP:00:02:30.000\n"
                             "# Proposed break 5\n"
                             "# Done!\n";
    EXPECT_TRUE(IsProposalText(text));
    const CutLists lists = ReadCutText(text);
    ASSERT_EQ(lists.cuts.size(), 6u);
    std::vector<std::string> proposals;
    for (const CutNode& node : lists.cuts)
        proposals.push_back(node.proposal);
    EXPECT_EQ(proposals, (std::vector<std::string>{"# Proposed break 1: 3 spots, 00:01:00.000 - 00:02:30.000", "",
                                                    "# Proposed break 2: 2 spots", "", "", ""}));
    EXPECT_EQ(lists.cuts[2].startField, 3);
    EXPECT_EQ(lists.chapters, (std::vector<std::string>{"00:07:30.000", "00:02:30.000"}));
    EXPECT_TRUE(lists.messages.empty());

    // Saved: the marker again before each cut still proposed, under
    // Cutdesk's own first line; read back, the same cuts are proposed.
    const std::string saved = CutFileText(Texts(lists.cuts), lists.cuts, {});
    EXPECT_EQ(saved, "# This cut file created by the Vexlin Cutdesk...\n\n"
                     "# Proposed break 1: 3 spots, 00:01:00.000 - 00:02:30.000\n"
                     "00:01:00.000   00:02:30.000     -1   -1\n"
                     "00:03:00.000   00:03:10.000     -1   -1\n"
                     "# Proposed break 2: 2 spots\n"
                     "00:04:00.000   00:05:00.000      3   -1\n"
                     "00:06:00.000   00:07:00.000     -1   -1\n"
                     "00:08:00.000   00:09:00.000     -1   -1\n"
                     "00:10:00.000   00:11:00.000     -1   -1\n"
                     "# Chapters!\n# Done!\n");
    EXPECT_FALSE(IsProposalText(saved));
    const CutLists back = ReadCutText(saved);
    ASSERT_EQ(back.cuts.size(), 6u);
    for (size_t i = 0; i < back.cuts.size(); ++i)
        EXPECT_EQ(back.cuts[i].proposal, lists.cuts[i].proposal) << i;
    EXPECT_EQ(CutFileText(Texts(back.cuts), back.cuts, {}), saved);

    // The engine skips the markers and cuts with every cut, proposed or not.
    SetMessageSink([](const char*, size_t) {});
    ASSERT_EQ(LoadCutText(saved.data(), saved.size()), kCutFileLoaded);
    SetMessageSink(nullptr);
    EXPECT_EQ(engine().cuts.count, 6);

    // Only the first line makes a proposal.
    EXPECT_FALSE(IsProposalText(""));
    EXPECT_FALSE(IsProposalText("\n# This cut file proposed by vexlin-breaks...\n"));
    EXPECT_FALSE(IsProposalText(" # This cut file proposed by vexlin-breaks...\n"));
    EXPECT_FALSE(IsProposalText("# This cut file created by the Vexlin Cutdesk...\n"));
}

TEST(ReadCutText, OverlongLinesAndOddBytes)
{
    const std::string longLine = "00:01:00.000   00:02:00.000   " + std::string(400, '7') + "\n";
    CutLists lists = ReadCutText(longLine + std::string("\0\0\n", 3) + "\r\r\n" + "00:03:00.000 00:04:00.000");
    ASSERT_EQ(lists.cuts.size(), 2u); // the rest of the long line is not a line of its own
    EXPECT_EQ(lists.cuts[0].startPts, 5400000u);
    EXPECT_EQ(lists.cuts[1].endPts, 21600000u); // a last line without its line end
}

TEST(DefaultCutPath, ReplacesTheExtension)
{
    EXPECT_EQ(DefaultCutPath("/home/me/show.key"), "/home/me/show.cut");
    EXPECT_EQ(DefaultCutPath("/home/me/show.part1.key"), "/home/me/show.part1.cut");
    EXPECT_EQ(DefaultCutPath("/home/me/show"), "/home/me/show.cut");
    EXPECT_EQ(DefaultCutPath("show.key"), "show.cut");
    // A dot in a folder name is no extension of the file.
    EXPECT_EQ(DefaultCutPath("/media/tivo.2006/show"), "/media/tivo.2006/show.cut");
}

TEST(CutdeskSettings, ReadAndFormat)
{
    const CutdeskSettings absent = ReadCutdeskSettings("");
    EXPECT_EQ(absent.posX, 0);
    EXPECT_EQ(absent.speed, 0);
    EXPECT_EQ(absent.cuts, 1);
    EXPECT_EQ(absent.both, 0);
    EXPECT_EQ(absent.resize, 0);

    CutdeskSettings settings;
    settings.posX = -12;
    settings.posY = 340;
    settings.speed = 2;
    settings.cuts = 0;
    settings.both = 1;
    settings.resize = 1;
    const std::string text = FormatCutdeskSettings(settings);
    EXPECT_EQ(text, "# Cutdesk.ini - This is created automatically by Cutdesk. Leave it alone!\n\n"
                    "POSX:-12\nPOSY:340\nSPEED:2\nCUTS:0\nBOTH:1\nRESIZE:1\n");
    const CutdeskSettings back = ReadCutdeskSettings(text);
    EXPECT_EQ(FormatCutdeskSettings(back), text);

    // Another order, other lines between, CR LF ends, a later line winning,
    // keys compared with their case.
    const CutdeskSettings mixed =
        ReadCutdeskSettings("RESIZE:2\r\n[x]\r\nspeed:3\r\nBOTH:1\r\nPOSY: 77\r\nPOSX:5 px\r\nPOSX:9\r\nSPEED:1");
    EXPECT_EQ(mixed.resize, 2);
    EXPECT_EQ(mixed.speed, 1);
    EXPECT_EQ(mixed.both, 1);
    EXPECT_EQ(mixed.posY, 77);
    EXPECT_EQ(mixed.posX, 9);
    EXPECT_EQ(mixed.cuts, 1);

    // Values no menu can choose fall back to those of an absent file.
    const CutdeskSettings odd =
        ReadCutdeskSettings("SPEED:4\nCUTS:7\nBOTH:-1\nRESIZE:3\nPOSX:99999999999999\nPOSY:x\n");
    EXPECT_EQ(odd.speed, 0);
    EXPECT_EQ(odd.cuts, 1);
    EXPECT_EQ(odd.both, 0);
    EXPECT_EQ(odd.resize, 0);
    EXPECT_EQ(odd.posX, 2147483647);
    EXPECT_EQ(odd.posY, 0);
    EXPECT_STREQ(kCutdeskSettingsName, "Cutdesk.ini");
}

} // namespace
} // namespace vexlin::cutdesk
