// The directory and file pickers on real directories: what is offered, the
// walk up and down the tree, "Files to Process:", the DVD size line, and
// directories that are large, missing or oddly named.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/ui/MemoryWindow.h"
#include "tests/app/TempDir.h"

using namespace vexlin;
using namespace vexlin::app;
using ui::MemoryWindow;

namespace {

// Runs pick_files and pick_directory against real files while a scripted user works their windows
// in memory. A test lays out files in dir, registers a handler with system.onDialog and then calls
// the picker; the handler drives the open window and checks its lists, and the picker's result is
// checked afterwards. Handlers for one dialog id are used in the order of registration, so they
// must be in place before the call. start is the directory the picker opens in, and a test may
// change it between calls.
class PickerTest : public ::testing::Test {
protected:
    PickerTest() : system(DesktopResources()), start(dir.path() + "/") {}

    // write() makes parent directories, so "bulk/7.ty" works. A size is reached by truncate() on
    // the empty file, which writes no data, so files of gigabytes cost little.
    void touch(const std::string& name, off_t size = 0) {
        dir.write(name, "");
        if (size) {
            ASSERT_EQ(truncate((dir / name).c_str(), size), 0);
        }
    }
    void makeDir(const std::string& name) { std::filesystem::create_directories(dir / name); }
    // Looks the line up by its exact text, so a test need not know where sorting puts it. A
    // missing line gives false without a click.
    bool doubleClickLine(MemoryWindow& w, int id, const std::string& line) {
        std::vector<std::string> lines = w.lines(id);
        auto it = std::find(lines.begin(), lines.end(), line);
        return it != lines.end() && w.doubleClick(id, static_cast<int>(it - lines.begin()));
    }
    std::vector<std::string> pick(const std::string& title = "Split (.TY Files)") {
        return pick_files(system, nullptr, start, title, TyStreamExtensions());
    }

    // Declared before start because members are initialised in this order and start is built from
    // dir.path().
    TempDir dir;
    ui::MemoryWindowSystem system;
    std::string start;
};

} // namespace

// The extension must end the name: show.TY+ is offered, show.ty.bak is not. Directories sort
// without regard to case, or "Season 1" would come before "archive.ty", since 'S' has the smaller
// byte value.
TEST_F(PickerTest, TheTyStreamFamilyIsOfferedWhateverItsCase) {
    for (const char* name : {"show.TY+", "show.ty.bak", "a.Ty", "b.MPEG", "c.vob", "d.tmf", "e.txt", "f.mpg", "g.key"})
        touch(name);
    makeDir("Season 1");
    makeDir("archive.ty"); // a directory is never a file, whatever its name
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): " + start);
        EXPECT_EQ(w.lines(ctl::DirList), (std::vector<std::string>{"..", "archive.ty", "Season 1"}));
        EXPECT_EQ(w.lines(ctl::FileList),
                  (std::vector<std::string>{"a.Ty", "b.MPEG", "c.vob", "d.tmf", "f.mpg", "show.TY+"}));
        EXPECT_EQ(w.text(ctl::SizeText), ""); // only "Create..." titles show the size
        EXPECT_TRUE(w.click(ctl::Process));   // with nothing to process: nothing happens
        EXPECT_FALSE(w.ended());
    });
    EXPECT_TRUE(pick().empty());
}

TEST_F(PickerTest, FilesToProcessHoldEachFileOnceInSortedOrder) {
    touch("b.ty");
    touch("a.ty");
    touch("A.TY"); // another file on this file system
    makeDir("other");
    // A hard link gives a.ty a second path. The picker has to recognise the file itself, as
    // comparing paths would let it in as a fourth entry.
    ASSERT_EQ(link((dir / "a.ty").c_str(), (dir / "other/same as a.ty").c_str()), 0);
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        for (const char* name : {"b.ty", "a.ty", "A.TY"}) {
            // Clears the selection of the previous round, so that Add takes one file at a time.
            w.listSelect(ctl::FileList, -1, false);
            ASSERT_TRUE(w.selectLine(ctl::FileList, name));
            EXPECT_TRUE(w.click(ctl::Add));
        }
        EXPECT_TRUE(w.doubleClick(ctl::FileList, 0)); // a double-click adds; already there
        ASSERT_TRUE(doubleClickLine(w, ctl::DirList, "other"));
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): " + start + "other/");
        EXPECT_TRUE(w.select(ctl::FileList, 0));
        EXPECT_TRUE(w.pressKey(ui::key::Return, ctl::FileList)); // Enter in the file list adds too
        EXPECT_EQ(w.lines(ctl::ProcessList), (std::vector<std::string>{start + "A.TY", start + "a.ty", start + "b.ty"}));
        EXPECT_TRUE(w.click(ctl::Process));
    });
    EXPECT_EQ(pick(), (std::vector<std::string>{start + "A.TY", start + "a.ty", start + "b.ty"}));
}

TEST_F(PickerTest, RemoveAndClearEditTheListAndCancelReturnsNothing) {
    for (const char* name : {"1.ty", "2.ty", "3.ty", "4.ty"}) touch(name);
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        w.listSelect(ctl::FileList, -1, true);
        w.click(ctl::Add);
        w.select(ctl::ProcessList, 0);
        w.select(ctl::ProcessList, 2);
        w.click(ctl::Remove);
        EXPECT_EQ(w.lines(ctl::ProcessList), (std::vector<std::string>{start + "2.ty", start + "4.ty"}));
        w.click(ctl::ClearList);
        EXPECT_TRUE(w.lines(ctl::ProcessList).empty());
        // Filled again before Cancel, so the empty result comes from cancelling and not from an
        // empty list.
        w.listSelect(ctl::FileList, -1, true);
        w.click(ctl::Add);
        w.click(ctl::PickCancel);
    });
    EXPECT_TRUE(pick().empty());
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        w.listSelect(ctl::FileList, -1, true);
        w.click(ctl::Add);
        w.closeBox(); // the close box is Cancel
    });
    EXPECT_TRUE(pick().empty());
}

TEST_F(PickerTest, UpToTheTopAndBackWithDotDotAndBackspace) {
    // Above the root lies one more level, with an empty path and "/" as its only entry. The
    // handler goes up there and comes back by double-click, then by Return.
    start = "/";
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        ASSERT_EQ(w.lines(ctl::DirList).front(), "..");
        EXPECT_TRUE(doubleClickLine(w, ctl::DirList, ".."));
        // The top: the root directory in place of the drive list.
        EXPECT_EQ(w.lines(ctl::DirList), (std::vector<std::string>{"/"}));
        EXPECT_TRUE(w.lines(ctl::FileList).empty());
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): ");
        EXPECT_TRUE(w.pressKey(ui::key::Back, ctl::DirList)); // at the top: nothing
        EXPECT_EQ(w.lines(ctl::DirList), (std::vector<std::string>{"/"}));
        EXPECT_TRUE(doubleClickLine(w, ctl::DirList, "/"));
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): /");
        EXPECT_TRUE(doubleClickLine(w, ctl::DirList, ".."));
        EXPECT_EQ(w.lines(ctl::DirList), (std::vector<std::string>{"/"}));
        w.listSetCurrent(ctl::DirList, 0);
        EXPECT_TRUE(w.pressKey(ui::key::Return, ctl::DirList));
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): /");
    });
    pick();

    makeDir("deep/er");
    touch("deep/er/x.ty");
    start = dir / "deep/er/";
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        EXPECT_EQ(w.lines(ctl::FileList), (std::vector<std::string>{"x.ty"}));
        EXPECT_TRUE(w.pressKey(ui::key::Back, ctl::FileList)); // up, and the focus to the directories
        EXPECT_EQ(w.focus(), ctl::DirList);
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): " + dir.path() + "/deep/");
        EXPECT_TRUE(w.pressKey(ui::key::Back, ctl::DirList));
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): " + dir.path() + "/");
        // Made after the window has read this directory, so it can appear only through the F5 that
        // follows.
        touch("new.ty");
        EXPECT_TRUE(w.pressKey(ui::key::F5, ctl::DirList)); // F5 reads the directory again
        EXPECT_EQ(w.lines(ctl::FileList), (std::vector<std::string>{"new.ty"}));
    });
    pick();
}

TEST_F(PickerTest, TheDvdSizeLineTurnsBadAtFortyFiveHundredMegabytes) {
    // A full disc is 4500 megabytes of 2^20 bytes: 4500 / 1024 gives 4.39 Gig. 4499 also rounds to
    // 4.39 but is 4499 / 4500 = 99.98 % and still OK. One byte short of 4500 megabytes counts as
    // 4499, as the remainder is cut off.
    EXPECT_EQ(DvdSizeText(4500ull << 20), "  4.39 Gig (100.00% DVD - BAD!!!!!)");
    EXPECT_EQ(DvdSizeText(4499ull << 20), "  4.39 Gig ( 99.98% DVD - OK)");
    EXPECT_EQ(DvdSizeText((4500ull << 20) - 1), "  4.39 Gig ( 99.98% DVD - OK)"); // whole megabytes
    // 3000 + 1499 + 1 makes 4500 megabytes, so three.vob alone decides between OK and BAD.
    touch("one.vob", 3000ll << 20);
    touch("two.vob", 1499ll << 20);
    touch("three.vob", 1ll << 20);
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        EXPECT_EQ(w.text(ctl::SizeText), "  0.00 Gig (  0.00% DVD - OK)");
        w.listSelect(ctl::FileList, -1, true);
        w.listSelect(ctl::FileList, 1, false); // three.vob
        w.click(ctl::Add);
        EXPECT_EQ(w.text(ctl::SizeText), "  4.39 Gig ( 99.98% DVD - OK)");
        // This selects the two files already listed as well; they are not counted twice, so the
        // total rises by one megabyte.
        w.listSelect(ctl::FileList, -1, true);
        w.click(ctl::Add);
        EXPECT_EQ(w.text(ctl::SizeText), "  4.39 Gig (100.00% DVD - BAD!!!!!)");
        // one.vob stays listed, but its size can no longer be read. Removing three.vob works the
        // line out afresh from the disk, not by subtraction: two.vob alone gives 1499 / 1024 =
        // 1.46 Gig and 1499 / 4500 = 33.31 %.
        ASSERT_EQ(unlink((dir / "one.vob").c_str()), 0); // a file that cannot be examined adds nothing
        w.select(ctl::ProcessList, 1); // three.vob
        w.click(ctl::Remove);
        EXPECT_EQ(w.text(ctl::SizeText), "  1.46 Gig ( 33.31% DVD - OK)");
    });
    pick_files(system, nullptr, start, "Create DVD (.VOB/.CHP Files)", {".vob"});
}

TEST_F(PickerTest, OddNamesLargeDirectoriesAndMissingOnes) {
    // Quotes, a lone Latin-1 byte that is not valid UTF-8, a UTF-8 star and a leading space must
    // come back from the picker byte for byte.
    const std::string odd[] = {"it's a \"show\".ty", "caf\xe9 latin-1.ty", "\xe2\x98\x85 star.TY", " leading.ty"};
    for (const std::string& name : odd) touch(name);
    // Odd numbers get .ty and even ones .txt, so 10000 of the 20000 files are offered.
    for (int i = 0; i < 20000; ++i) touch("bulk/" + std::to_string(i) + (i % 2 ? ".ty" : ".txt"));
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        EXPECT_EQ(w.lines(ctl::FileList).size(), 4u);
        w.listSelect(ctl::FileList, -1, true);
        w.click(ctl::Add);
        ASSERT_TRUE(doubleClickLine(w, ctl::DirList, "bulk"));
        EXPECT_EQ(w.lines(ctl::FileList).size(), 10000u);
        w.click(ctl::Process);
    });
    std::vector<std::string> chosen = pick();
    ASSERT_EQ(chosen.size(), 4u);
    for (const std::string& name : odd)
        EXPECT_NE(std::find(chosen.begin(), chosen.end(), start + name), chosen.end()) << name;

    // For a start directory that does not exist both lists stay empty, without even a ".." line,
    // and the caption does not carry the title passed in.
    start = dir / "no such dir/";
    system.onDialog(dlg::PickFiles, [&](MemoryWindow& w) {
        EXPECT_EQ(w.caption(), "Pick Directory: " + start);
        EXPECT_TRUE(w.lines(ctl::DirList).empty());
        EXPECT_TRUE(w.lines(ctl::FileList).empty());
    });
    EXPECT_TRUE(pick().empty());
}

TEST_F(PickerTest, PickDirectoryReturnsTheChosenDirectoryWithItsSlash) {
    makeDir("Movies");
    // Used both ways: the directory to open in and, on OK, the one chosen.
    std::string chosen = start;
    system.onDialog(dlg::PickDirectory, [&](MemoryWindow& w) {
        EXPECT_EQ(w.caption(), "Pick Directory: " + start);
        EXPECT_EQ(w.text(ctl::DirField), start);
        ASSERT_TRUE(doubleClickLine(w, ctl::DirList, "Movies"));
        EXPECT_EQ(w.text(ctl::DirField), start + "Movies/");
        w.click(ctl::PickOk);
    });
    EXPECT_TRUE(pick_directory(system, nullptr, chosen));
    EXPECT_EQ(chosen, start + "Movies/");

    // Cancel leaves the buffer; OK at the top only beeps.
    system.onDialog(dlg::PickDirectory, [&](MemoryWindow& w) {
        // chosen is now Movies/, so the picker opens there. ".." goes up one level and the loop
        // does the rest, until the list is the single "/" line of the top.
        doubleClickLine(w, ctl::DirList, "..");
        while (w.lines(ctl::DirList) != std::vector<std::string>{"/"}) w.pressKey(ui::key::Back, ctl::DirList);
        EXPECT_EQ(w.caption(), "Pick Directory: ");
        EXPECT_EQ(w.text(ctl::DirField), "");
        w.click(ctl::PickOk);
        EXPECT_FALSE(w.ended());
        w.click(ctl::PickCancel);
    });
    EXPECT_FALSE(pick_directory(system, nullptr, chosen));
    EXPECT_EQ(chosen, start + "Movies/");
    EXPECT_EQ(system.beeps(), 1);
}

TEST_F(PickerTest, AddDirMakesADirectoryOrSaysItCouldNot) {
    makeDir("Movies");
    std::string chosen = start;
    system.onDialog(dlg::PickDirectory, [&](MemoryWindow& w) {
        w.click(ctl::AddDir);
        EXPECT_EQ(w.lines(ctl::DirList), (std::vector<std::string>{"..", "Movies", "New \"one\""}));
        w.click(ctl::AddDir); // the same name again
        w.click(ctl::AddDir); // cancelled: nothing
        w.click(ctl::PickCancel);
    });
    // The three clicks on AddDir take these three handlers in turn: a new name, a name that exists
    // by then, and a cancel. Only the second produces a message box.
    system.onDialog(dlg::StringEntry, [](MemoryWindow& w) {
        EXPECT_EQ(w.text(ctl::Entry), "");
        w.type(ctl::Entry, "New \"one\"");
        w.click(ui::result::Ok);
    });
    system.onDialog(dlg::StringEntry, [](MemoryWindow& w) {
        w.type(ctl::Entry, "New \"one\"");
        w.click(ui::result::Ok);
    });
    system.onDialog(dlg::StringEntry, [](MemoryWindow& w) { w.click(ui::result::Cancel); });
    EXPECT_FALSE(pick_directory(system, nullptr, chosen));
    // Leaving the picker by Cancel does not undo a directory that was made.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "New \"one\""));
    ASSERT_EQ(system.boxes().size(), 1u);
    EXPECT_EQ(system.boxes()[0].text, "ERROR: Could not create the directory.");
    EXPECT_EQ(system.boxes()[0].caption, "Vexlin");
    EXPECT_EQ(system.boxes()[0].dialogId, dlg::PickDirectory);
}
