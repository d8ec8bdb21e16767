// The menu template reader: blocks, keys and values as written, comments,
// blank lines and CR LF, line lengths, every error message, and the
// templates we ship.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/dvd/MenuTemplate.h"
#include "tests/app/TempDir.h"
#include "tests/dvd/RecordedMessages.h"

using namespace vexlin;
using namespace vexlin::dvd;

namespace {

// The order counts: a header FONT value picks the first entry that starts with it. "liberation s"
// fits both Liberation Sans and Liberation Serif, and Sans wins because it stands earlier, so
// reordering this list changes what the tests expect.
const std::vector<std::string> kFonts = {"DejaVu Sans", "Liberation Mono", "Liberation Sans", "Liberation Serif"};

// A job as the dialog opens it with `vobs` VOB files.
DvdJob JobWith(int vobs) {
    // Elements grow in step with the VOBs, so the element count equals `vobs`. Tests that give a
    // template more cells than that depend on it.
    DvdJob job;
    for (int i = 0; i < vobs; ++i) {
        job.vobs.push_back("/v/" + std::to_string(i) + ".vob");
        MenuElement element;
        element.title = "Menu Element " + std::to_string(i);
        job.elements.push_back(element);
    }
    return job;
}

// NUMCELLS:n and n bare CELL: lines around `header` lines.
std::string Template(int cells, const std::string& header = "", const std::string& eol = "\n") {
    // The three fixed lines before `header` make its first line the fourth of the file, which the
    // line number in the length warning depends on. With the default line end each cell line is
    // six characters long, and the case that cuts off the last one counts on that.
    std::string text = "VERSION:1" + eol + "NUMCELLS:" + std::to_string(cells) + eol + "HEADER:" + eol + header +
                       "CELLS:" + eol;
    for (int i = 0; i < cells; ++i) text += "CELL:" + eol;
    return text;
}

// Each test writes a template through load() and then looks at three results: the job, the dialog
// fields and the recorded messages. GoogleTest makes a new fixture for each test, so nothing
// carries over between tests, but within one test the fields and messages live on from load to
// load.
class TemplateTest : public ::testing::Test {
protected:
    // Only the job is made anew here. Fields and messages keep what an earlier load left, so a
    // test can preset a field before loading, and one that expects messages from several loads
    // must clear them in between.
    int load(const std::string& text, int vobs = 1) {
        dir.write("menu.TMP", text);
        job = JobWith(vobs);
        return loadMenuTemplate(dir / "menu.TMP", job, fields, kFonts, sink());
    }
    MenuMessageSink sink() { return RecordInto(messages); }
    // Keeps the box texts in the order they came and drops the other channels. A test that demands
    // complete silence therefore checks `messages` itself.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const Message& m : messages)
            if (m.channel == MessageChannel::Box) out.push_back(m.text);
        return out;
    }
    TempDir dir;
    DvdJob job;
    MenuFields fields;
    std::vector<Message> messages;
};

TEST_F(TemplateTest, AppliesEveryHeaderAndCellKeyWithValuesAsWritten) {
    // NUMCELLS stands before VERSION here, while Template() writes them the other way round: the
    // init block takes both orders. Four cells are declared for a job of three elements, so the
    // last has a rectangle to set but no element.
    const std::string text =
        "# a comment: VERSION:7 is not read\r\n"
        "  \t \r\n"
        "\r\n"
        "NUMCELLS:4\r\n"
        "VERSION:1\r\n"
        "# between the blocks\r\n"
        "HEADER:\r\n"
        "DVDDIR:/home/me/dvd\r\n"
        "TITLE: Leading space kept\r\n"
        "FONT:liberation s\r\n"
        "SIZE:36\r\n"
        "ALIGN:1\r\n"
        "UNDERLINE:1\r\n"
        "RECT:10,20,700,90\r\n"
        "\t\r\n"
        "CELLS: the rest of this line is not looked at\r\n"
        "CELL:\r\n"
        "FONT: Liberation Serif\r\n"
        "RECT:50,100,350,180\r\n"
        "SIZE:22\r\n"
        "ALIGN:-1\r\n"
        "CHAPMODE:0\r\n"
        "CHAPMINS:9\r\n"
        "CELL:\r\n"
        "CHAPMODE:2\r\n"
        "CELL:\r\n"
        "CELL:\r\n" // beyond the three elements: only its rectangle
        "RECT:1,2,3,4\r\n"
        "FONT:Ignored\r\n"
        "SIZE:99\r\n";
    ASSERT_EQ(load(text, 3), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fields.dvdDirectory, "/home/me/dvd");
    EXPECT_EQ(fields.title, " Leading space kept");
    EXPECT_EQ(fields.titleFont, "Liberation Sans"); // the first entry it begins, any letter case
    EXPECT_EQ(fields.titleSize, 36);
    EXPECT_EQ(fields.titleAlign, 1);
    EXPECT_TRUE(fields.underline);
    EXPECT_EQ(job.header.titleRect, (ui::Rect{10, 20, 700, 90}));
    const MenuElement& first = job.elements[0];
    EXPECT_EQ(first.fontName, " Liberation Serif"); // stored as written
    // Rectangles are kept in job.cells, apart from the elements. That is why the fourth cell's
    // RECT arrives although no fourth element exists.
    EXPECT_EQ(job.cells[0], (ui::Rect{50, 100, 350, 180}));
    EXPECT_EQ(first.fontSize, 22);
    EXPECT_EQ(first.align, -1);
    EXPECT_EQ(first.chapterMode, 0);
    EXPECT_EQ(first.chapterMinutes, 9);
    EXPECT_EQ(job.elements[1].chapterMode, 2);
    EXPECT_EQ(job.elements[1].fontSize, 15); // untouched
    // The second cell has no RECT line, so it keeps its default rectangle.
    EXPECT_EQ(job.cells[1], DefaultCells()[1]);
    EXPECT_EQ(job.cells[3], (ui::Rect{1, 2, 3, 4}));
    // A cell beyond the elements does not add one.
    EXPECT_EQ(job.elements.size(), 3u);
}

TEST_F(TemplateTest, FontWithASpaceAfterTheColonSelectsNothingAndUnderlineOnlyForOne) {
    // Set beforehand so that a failed match shows: the space after the colon belongs to the value,
    // no list entry starts with it, and the earlier choice stays.
    fields.titleFont = "DejaVu Sans";
    ASSERT_EQ(load(Template(1, "FONT: Liberation Sans\nUNDERLINE:2\n")), 0);
    EXPECT_EQ(fields.titleFont, "DejaVu Sans");
    EXPECT_FALSE(fields.underline);
    // The same fields are loaded again. Without the space the font matches, while for UNDERLINE
    // the space does no harm because atoi skips leading white space and yields 1.
    ASSERT_EQ(load(Template(1, "FONT:Liberation Sans\nUNDERLINE: 1\n")), 0);
    EXPECT_EQ(fields.titleFont, "Liberation Sans");
    EXPECT_TRUE(fields.underline); // an integer as atoi reads it
}

TEST_F(TemplateTest, KeysAreCaseSensitiveAndValuesBeforeAnErrorStay) {
    // Reading stops at the first unknown key and nothing is rolled back: TITLE stands before the
    // bad line and stays, SIZE:40 stands after it and is never reached, so the size is still its
    // initial 28.
    EXPECT_EQ(load(Template(1, "TITLE:Kept\ntitle:Lower\nSIZE:40\n")), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"ERROR: Malformed template file.\r\nFound 'title:Lower' in the Header block.\r\n"});
    EXPECT_EQ(fields.title, "Kept");
    EXPECT_EQ(fields.titleSize, 28);
}

TEST_F(TemplateTest, TwelveCellsTakeThreeVobsButNotThirteen) {
    // The cell count may exceed the VOB count but not fall below it: 12 cells serve 3 VOBs, and 12
    // against 13 is refused.
    std::string twelve = Template(12);
    EXPECT_EQ(load(twelve, 3), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(load(twelve, 13), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"ERROR: Too few cells specified: 12.\r\nThere are 13 vobs loaded for this menu."});
}

TEST_F(TemplateTest, EachMalformedFileStopsWithItsMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string malformed = "ERROR: Malformed template file.\r\n";
    // A check fires as soon as its line is read, so a case needs only the lines up to its error:
    // NUMCELLS:0 is refused without any VERSION line. The case that ends after CELLS: takes
    // Template(1) and removes its last six characters, the single cell line with its line end.
    const Case cases[] = {
        {"version", "VERSION:2\nNUMCELLS:1\n", "ERROR: Wrong version of template file.\r\nFound version 2, should be 1"},
        {"no cells", "NUMCELLS:0\n", "ERROR: Too many cells specified: 0.\r\nMust be between 1 and 99."},
        {"a hundred cells", "VERSION:1\nNUMCELLS:100\n", "ERROR: Too many cells specified: 100.\r\nMust be between 1 and 99."},
        {"init", "VERSION:1\nHEADER:\n", malformed + "Found 'HEADER:' before locating all of the init block.\r\n"},
        {"lower-case key", "version:1\n", malformed + "Found 'version:1' before locating all of the init block.\r\n"},
        {"no header", "VERSION:1\r\nNUMCELLS:1\r\nTITLE:x\r\n", malformed + "Found 'TITLE:x' but should have found 'HEADER:'\r\n"},
        {"ends after CELLS:", Template(1).substr(0, Template(1).size() - 6),
         malformed + "There are fewer cell definitions in the file than the specified count.\n"},
        {"too many CELL:", Template(2) + "CELL:\n", malformed + "There are more cells definitions in the file than the specified count.\n"},
        {"cell key before CELL:", "VERSION:1\nNUMCELLS:1\nHEADER:\nCELLS:\nRECT:1,2,3,4\nCELL:\n",
         malformed + "Found 'RECT:1,2,3,4' in the Cell block.\r\n"},
        {"unknown cell key", Template(1) + "TITLE:x\r\n", malformed + "Found 'TITLE:x' in the Cell block.\r\n"},
        {"empty file", "", malformed + "The file ends before its 'CELLS:' line.\r\n"},
        {"ends in the header", "VERSION:1\nNUMCELLS:1\nHEADER:\nTITLE:x\n",
         malformed + "There are fewer cell definitions in the file than the specified count.\n"},
    };
    for (const Case& c : cases) {
        // load() does not clear the messages, and the comparison below wants exactly one box for
        // each case.
        messages.clear();
        EXPECT_EQ(load(c.text), -1) << c.name;
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message}) << c.name;
    }
    messages.clear();
    // Calls the reader directly, because load() would first write the file that has to be absent
    // here.
    DvdJob other = JobWith(1);
    EXPECT_EQ(loadMenuTemplate(dir / "missing.TMP", other, fields, kFonts, sink()), -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"ERROR! Could not open template '" + (dir / "missing.TMP") + "'\n"});
}

TEST_F(TemplateTest, LinesUpTo1023CharactersAreWholeLongerOnesCutAndTheirRestSkipped) {
    // SIZE: then zeros and a 9: the 9 is read only when the line is whole.
    std::string whole = "SIZE:" + std::string(1017, '0') + "9"; // 1023 characters
    // 5 characters of key, 1017 zeros and the 9 make 1023. The line end is not counted: the CR LF
    // added below brings no warning.
    ASSERT_EQ(whole.size(), kTemplateLineLength);
    ASSERT_EQ(load(Template(1, whole + "\r\n")), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fields.titleSize, 9);

    // No line end follows the 9, so TITLE:rest in the template below belongs to this same line and
    // falls into the skipped part.
    std::string overlong = "SIZE:" + std::string(1018, '0') + "9"; // 1024
    // An overlong comment is skipped whole, without a message; the rest of
    // an overlong line never becomes a line of its own.
    std::string comment = "#" + std::string(3000, 'x') + "TITLE:not a line\n";
    ASSERT_EQ(load(Template(1, comment + overlong + "TITLE:rest\r\nTITLE:next\r\n")), 0);
    // The cut at 1023 characters drops the 9 and leaves only zeros. The load before left 9 in this
    // field, so 0 proves that the shortened line was still applied.
    EXPECT_EQ(fields.titleSize, 0);
    EXPECT_EQ(fields.title, "next");
    // Three fixed lines and the long comment come first, so the cut line is number 5. The comment
    // counts as one line however long it is.
    EXPECT_EQ(boxes(), std::vector<std::string>{"WARNING: Line 5 of the template is longer than 1023 characters; the rest "
                                                "of it is ignored."});
}

TEST_F(TemplateTest, ValuesLongerThanTheDialogHoldsAreCutWithAMessage) {
    ASSERT_EQ(load(Template(1, "TITLE:" + std::string(200, 't') + "\n")), 0);
    EXPECT_EQ(fields.title, std::string(175, 't'));
    // Must be fatal, since the next line indexes the first box.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "WARNING: A template value is longer than 175 characters; it was cut to:\r\n" + std::string(175, 't'));
}

TEST_F(TemplateTest, AMissingBitmapIsReportedAndReadingGoesOn) {
    ASSERT_EQ(load(Template(1, "BITMAP:" + (dir / "none.bmp") + "\nTITLE:after\n")), 0);
    // Two boxes come for one failure, first the one about opening the file, then the one naming
    // the bitmap. The load still returns 0.
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Error: Could not open the BMP file - " + (dir / "none.bmp") + "\n",
                                                 "Failed to read the Bitmap '" + (dir / "none.bmp") + "'"}));
    EXPECT_FALSE(job.header.background.loaded);
    // The path is kept even though the picture did not load; only the label, checked below, stays
    // empty.
    EXPECT_EQ(job.header.background.path, dir / "none.bmp");
    EXPECT_EQ(fields.title, "after");
    EXPECT_TRUE(fields.backgroundLabel.empty());
}

TEST_F(TemplateTest, ALoadedBitmapShowsItsPath) {
    // Needs ffmpeg on the PATH and fails without it. The picture is a JPEG, so BITMAP is not
    // limited to BMP files, and the width of 72 checked below shows that it was decoded.
    ASSERT_EQ(system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=72x48 -frames:v 1 " + (dir / "red.jpg")).c_str()), 0);
    ASSERT_EQ(load(Template(1, "BITMAP:" + (dir / "red.jpg") + "\n")), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(job.header.background.loaded);
    EXPECT_EQ(job.header.background.width, 72);
    EXPECT_EQ(fields.backgroundLabel, dir / "red.jpg");
}

// The templates we ship load from the program's folder, where the build
// links them, and so does the picture one of them names.
TEST(ShippedTemplates, LoadFromTheProgramFolderWithoutAMessage) {
    const std::string folder = TemplatesFolder(VEXLIN_BIN_DIR);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".TMP") names.push_back(entry.path().filename());
    // Without this an empty folder would pass, as the loop would have nothing to check.
    ASSERT_GE(names.size(), 3u);
    // The working directory belongs to the whole process, so it is put back at the end. The loop
    // uses only EXPECT, because a failing ASSERT would return before that.
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(chdir(VEXLIN_BIN_DIR), 0);
    for (const std::string& name : names) {
        // Three VOBs demand at least three cells of each shipped template. Job, fields and
        // messages are new for each one, so a title left by one template cannot hide its absence
        // in the next.
        DvdJob job = JobWith(3);
        MenuFields fields;
        std::vector<std::string> messages;
        int result = loadMenuTemplate(folder + "/" + name, job, fields, kFonts,
                                      [&](MessageChannel, const std::string& text) { messages.push_back(text); });
        EXPECT_EQ(result, 0) << name;
        EXPECT_TRUE(messages.empty()) << name << ": " << (messages.empty() ? "" : messages[0]);
        EXPECT_FALSE(fields.title.empty()) << name;
        // Searching backwards from position 0 can match only there, which makes this a test for
        // the prefix.
        EXPECT_EQ(fields.titleFont.rfind("Liberation", 0), 0u) << name;
        if (!fields.backgroundLabel.empty()) {
            EXPECT_TRUE(job.header.background.loaded) << name;
        }
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

} // namespace
