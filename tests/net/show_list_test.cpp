// The list reply parser, the list box line and the output names, on
// in-memory replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/net/ShowList.h"
#include "tests/net/RecordingReport.h"

namespace vexlin::net {
namespace {

using Fields = std::vector<std::string>;

// Checks, on strings in memory, how a list reply becomes entries, how an entry becomes a list box
// line, and how it becomes an output name. Each parser case is flattened to ten strings in a fixed
// order, so one comparison covers a whole entry and an unexpected value in any field shows up. No
// sockets or files are involved, and each case starts with its own list and report.
Fields FieldsOf(const ShowEntry& e)
{
    return {e.title, e.episodeTitle, e.description, e.tyStream, e.totalSize,
            e.date,  e.day,          e.year,        e.station,  e.fsid};
}

// One reply with the entries and the log text it must give. The fields of an entry are listed in
// the order FieldsOf returns them, so the two must change together.
struct ParseCase {
    const char* name;
    std::string reply;
    std::vector<Fields> entries;
    std::string log;
};

TEST(ListReplyParser, Cases)
{
    // Values are mostly kept as received, with two exceptions. The part list loses its first
    // character, so "/1234/5678" becomes "1234/5678" and "/" becomes empty. A date's numbers are
    // padded to two digits, so 1/5/4 becomes 01/05/04, while 2004 stays whole and text without
    // numbers is left alone. A line with a "<" makes an entry even when no field can be read from
    // it, unless it is a pool record.
    const std::vector<ParseCase> cases = {
        {"lines without a tag are ignored", "no tags here\nnor here", {}, ""},
        {"every tag, in any order",
         "<FSID>:<77><Title>:<Show><EpisodeTitle>:<Pilot><Description>:<A first one><TyStream>:</1234/5678>"
         "<TotalSize>:<12><Date>:<01/06><Day>:<Tue><Year>:<1/5/4><Station>:<ABC>\n",
         {{"Show", "Pilot", "A first one", "1234/5678", "12", "01/06", "Tue", "01/05/04", "ABC", "77"}},
         ""},
        {"pool records are dropped even with tags",
         "<Tcl created pool>\n<Title>:<Hidden> Tcl created pool\n<Title>:<Kept>",
         {{"Kept", "", "", "", "", "", "", "", "", ""}},
         ""},
        {"unknown tags are logged and the record goes on",
         "<Title>:<A><Bogus>:<odd value><FSID>:<9>\n",
         {{"A", "", "", "", "", "", "", "", "", "9"}},
         "Unknown tag <Bogus>\r\n\ttag data <odd value>\r\n"},
        {"a record of unknown tags only is an empty entry",
         "<Foo>:<bar>\n",
         {Fields(10)},
         "Unknown tag <Foo>\r\n\ttag data <bar>\r\n"},
        {"a repeated tag replaces the earlier value", "<Title>:<First><Title>:<Second>",
         {{"Second", "", "", "", "", "", "", "", "", ""}}, ""},
        {"text before the first < and records on every line",
         "junk <Title>:<One>\r\n<Title>:<Two><Day>:<Sat>\n\n",
         {{"One", "", "", "", "", "", "", "", "", ""}, {"Two", "", "", "", "", "", "Sat", "", "", ""}},
         ""},
        {"odd values: no date numbers, an empty part list, an open value, no >:<",
         "<Year>:<not a date><TyStream>:<><Station>:<never closed\n<Title:<no colon form>\n<TyStream>:</>",
         {{"", "", "", "", "", "", "", "not a date", "never closed", ""}, Fields(10), Fields(10)},
         ""},
        {"dates of large and small numbers", "<Year>:<12/31/2004>\n<Year>:<0/0/0>",
         {{"", "", "", "", "", "", "", "12/31/2004", "", ""}, {"", "", "", "", "", "", "", "00/00/00", "", ""}},
         ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShowList list;
        test::RecordingReport report;
        ParseListReply(c.reply, &list, report);
        // Must be fatal: the loop below uses the same index for both lists.
        ASSERT_EQ(list.count, c.entries.size());
        for (size_t i = 0; i < list.count; ++i)
            EXPECT_EQ(FieldsOf(list.entries[i]), c.entries[i]) << "entry " << i;
        EXPECT_EQ(report.logText, c.log);
        EXPECT_EQ(report.showLines.size(), c.entries.size());
    }
}

TEST(ListReplyParser, KeepsTheFirst2048RecordsAndSaysSo)
{
    std::string reply;
    // Two records more than the table holds, numbered from 0, so the last one kept is number 2047.
    for (int i = 0; i < 2050; ++i)
        reply += "<Title>:<Show " + std::to_string(i) + "><FSID>:<" + std::to_string(i) + ">\n";
    ShowList list;
    test::RecordingReport report;
    ParseListReply(reply, &list, report);
    ASSERT_EQ(list.count, 2048u);
    EXPECT_EQ(list.entries[2047].fsid, "2047");
    EXPECT_EQ(report.showLines.size(), 2048u);
    // Two records are dropped but the message appears once.
    EXPECT_EQ(report.logText, "The show list is full: only the first 2048 recordings are kept.\r\n");
    // Rebuilding starts from an empty table.
    list.clear();
    EXPECT_EQ(list.count, 0u);
    // Clearing has to empty the entries as well as the count, or old fields could show through in
    // a later list.
    EXPECT_EQ(list.entries[0].title, "");
}

// The columns are 5 for the date, 3 for the day, 30 for the title, 25 for the episode and 5 for
// the size, followed by "m" and the part list. Date and size are aligned right, title and episode
// left. Longer text is cut at its end: "Tuesday" gives "Tue" and a size of 1234567 gives 12345.
TEST(ShowLine, PadsAndCutsEachColumn)
{
    ShowEntry entry;
    entry.date = "01/06";
    entry.day = "Tue";
    entry.title = "Show";
    entry.episodeTitle = "Pilot";
    entry.totalSize = "12";
    entry.tyStream = "1234/5678";
    EXPECT_EQ(ShowLine(entry), "01/06 Tue Show" + std::string(26, ' ') + "  Pilot" + std::string(20, ' ') +
                                   "     12m  1234/5678");
    entry.date = "1/6";
    entry.day = "Tuesday";
    entry.title = std::string(40, 'T');
    entry.episodeTitle = std::string(30, 'E');
    entry.totalSize = "1234567";
    EXPECT_EQ(ShowLine(entry), "  1/6 Tue " + std::string(30, 'T') + "  " + std::string(25, 'E') +
                                   "  12345m  1234/5678");
}

// Title and episode are joined by "-", or by " - " with useSpaces; day, date and station are each
// added with a plain "-" in either case. An empty episode adds no separator, but an empty day
// does, which gives "Show-". The "Untitled" name is used only when the label would otherwise be
// empty, so a nameless show with useDay becomes "-".
TEST(ShowLabel, NamingOptionsAndUnsafeCharacters)
{
    ShowEntry show;
    show.title = "Show";
    show.episodeTitle = "Pilot";
    show.day = "Tue";
    show.year = "01/06/04";
    show.station = "ABC";
    ShowEntry titleOnly;
    titleOnly.title = "Show";
    ShowEntry unsafe;
    unsafe.title = "What? Now: a/b\\c*d\"e<f>g";
    ShowEntry untitled;
    untitled.fsid = "1234";
    ShowEntry nameless;
    ShowEntry dotted;
    dotted.title = ".hack//SIGN";
    ShowEntry dots;
    dots.title = "...";
    // The cases point at the entries above, which must stay alive until the loop is done.
    struct Case {
        const ShowEntry* entry;
        NamingOptions naming;
        const char* label;
    } cases[] = {
        {&show, {}, "Show-Pilot"},
        {&show, {.useSpaces = true}, "Show - Pilot"},
        {&show, {.useDay = true, .useDate = true, .useStation = true, .useSpaces = true},
         "Show - Pilot-Tue-01-06-04-ABC"},
        {&show, {.useStation = true}, "Show-Pilot-ABC"},
        {&titleOnly, {.useSpaces = true}, "Show"},
        {&titleOnly, {.useDay = true}, "Show-"},
        {&unsafe, {}, "What- Now- a-b-c-d-e-f-g"},
        // Never a hidden file: no empty name, no leading dot.
        {&untitled, {}, "Untitled-1234"},
        {&nameless, {}, "Untitled"},
        {&nameless, {.useDay = true}, "-"},
        {&dotted, {}, "-hack--SIGN"},
        {&dots, {}, "---"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make_show_label(*c.entry, c.naming), c.label);
    // Spaces and a dot inside the name are kept, so a file extension survives.
    EXPECT_EQ(sanitize_file_name("plain name.ty"), "plain name.ty");
}

} // namespace
} // namespace vexlin::net
