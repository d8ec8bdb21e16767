// The editor's files: the cut file it saves (byte for byte, and the
// failures that keep the cuts), loading a cut file written by hand, the
// settings file, and key files that cannot be shown, after each of which the
// key file loaded before stays in use.
#include <gtest/gtest.h>

#include <filesystem>

#include "cutdesk/editor/SettingsFile.h"
#include "tests/cutdesk/KeyFileBuild.h"
#include "tests/cutdesk/editor/EditorFixture.h"

namespace vexlin::cutdesk::testing {
namespace {

namespace fs = std::filesystem;
using kelpo_e2e::ReadText;

// Each test drives a complete editor window on in-memory windows, with keys, menu choices and
// dialog answers queued in advance, then checks what reaches the disk, the list boxes and the
// message boxes. Every test starts with its own copy of a real key file already loaded, inside a
// folder of its own, so the files saved beside it cannot meet those of another test. A cut takes
// two steps: the marks are set first, and only the Delete key turns them into a list entry. The
// members depend on their order, as the key path is built from the folder.
class EditorFiles : public ::testing::Test {
protected:
    // Built once per process and shared by the tests, so it is only read here; SetUp copies it
    // before the window opens anything.
    const TestKeyFile& keys = KelpoKeyFile(2);
    // The test's own name is part of the folder name. The lookup works here because gtest
    // constructs the fixture while its test is the current one.
    TempDir dir{"cutdesk_editor_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    // The extra dot matters: saving has to replace only the last extension and give Show.Name.cut.
    std::string keyPath = dir / "Show.Name.key";
    EditorWindow e;
    void SetUp() override {
        fs::copy_file(keys.path, keyPath);
        ASSERT_EQ(e.editor->loadKeyFile(keyPath), 0);
    }
    // The text the cut file and the list boxes show for a key, taken from its recorded PTS.
    std::string T(int index) const { return formatCutTime(keys.pts[index]); }
    // Sets a start mark at one key and an end mark at another, leaving the slider at `to`. Nothing
    // is added to the cut list until the caller presses Delete, which leaves room to set a field
    // number first.
    void Mark(int from, int to) {
        e.moveTo(from);
        e.key(ui::key::Home);
        e.moveTo(to);
        e.key(ui::key::End);
    }
};

// Cuts and chapters are entered out of order on purpose: keys 10, 0 and 30, then chapters 25 and
// 5. The expected file has both in time order.
TEST_F(EditorFiles, SavingWritesTheCutFileByteForByte) {
    Mark(10, 20);
    // Set while the marks are pending, the field goes with this cut alone; the next cut is written
    // with -1 in both columns.
    e.editor->setMarkField(true, 4);
    e.key(ui::key::Delete);
    Mark(0, 3);
    e.key(ui::key::Delete);
    // An end mark on the last key means a cut to the end, PTS 0xFFFFFFFF. At 90 ticks a
    // millisecond, 4294967295 / 90 gives 47721858 ms, hence 13:15:21.858 in the file.
    Mark(30, keys.last());
    e.editor->setMarkField(false, 11);
    e.key(ui::key::Delete);
    // From here on Insert adds a chapter at the shown key.
    e.key(ui::key::F8);
    e.moveTo(25);
    e.key(ui::key::Insert);
    e.moveTo(5);
    e.key(ui::key::Insert);
    ASSERT_TRUE(e.editor->unsaved());

    e.key('S', false, true);
    const std::string cutPath = dir / "Show.Name.cut";
    EXPECT_EQ(e.newBoxes(), (std::vector<std::string>{"Mine: Save! == '" + cutPath + "'"}));
    const std::string expected = "# This cut file created by the Vexlin Cutdesk...\n"
                                 "\n"
                                 "00:00:00.000   " + T(3) + "     -1   -1\n" +
                                 T(10) + "   " + T(20) + "      4   -1\n" +
                                 T(30) + "   13:15:21.858     -1   11\n"
                                 "# Chapters!\n"
                                 "CHAP:" + T(5) + "\n"
                                 "CHAP:" + T(25) + "\n"
                                 "# Done!\n";
    EXPECT_EQ(ReadText(cutPath), expected);
    EXPECT_FALSE(e.editor->unsaved());
    // Again: the same bytes. Then read back and saved elsewhere: the same too.
    e.window->chooseMenu(cmd::SaveCutList);
    EXPECT_EQ(ReadText(cutPath), expected);
    // The answer has to be queued before the menu choice, because the dialog is opened and
    // answered within that call.
    e.system.answerFileDialog(cutPath);
    e.window->chooseMenu(cmd::LoadCutList);
    // Three and not six: loading replaces the lists instead of adding to them.
    EXPECT_EQ(e.cuts().size(), 3u);
    EXPECT_EQ(e.chapters().size(), 2u);
    e.system.answerFileDialog(dir / "again.cut");
    e.key('A', false, true);
    EXPECT_EQ(ReadText(dir / "again.cut"), expected);
    const ui::FileDialogRequest& asked = e.system.fileDialogs().back();
    EXPECT_EQ(asked.title, "Save CUT As");
    EXPECT_EQ(asked.defaultExtension, "cut");
    // No file has been saved outside the key file's folder, so that is where the dialog opens.
    EXPECT_EQ(asked.directory, dir.path().string());
    EXPECT_EQ(asked.filters.front(), (std::pair<std::string, std::string>{"Cutdesk Cut Files", "*.cut"}));
}

TEST_F(EditorFiles, ACutFileThatCannotBeWrittenKeepsTheCutsUnsaved) {
    Mark(10, 12);
    e.key(ui::key::Delete);
    int beeps = e.system.beeps();
    // The folder does not exist, so opening the file for writing fails.
    e.system.answerFileDialog(dir / "no-such-dir/x.cut");
    e.window->chooseMenu(cmd::SaveCutListAs);
    EXPECT_EQ(e.system.beeps(), beeps + 1);
    EXPECT_TRUE(e.editor->unsaved());
    // A cancelled dialog writes nothing.
    e.system.answerFileDialog(std::nullopt);
    e.window->chooseMenu(cmd::SaveCutListAs);
    // The note is shown even though the write failed, so the beep and the unsaved flag are what
    // tell a failure. The cancelled dialog adds no box.
    EXPECT_EQ(e.newBoxes().size(), 1u); // only the "Save!" note of the failed save
    // Closing: Yes saves beside the key file; a save that fails keeps the window.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // A user such as root can write despite the permissions, so a probe decides whether the
    // failing close can be tested at all.
    bool writable = static_cast<bool>(std::ofstream(dir / "probe"));
    if (!writable) {
        e.system.answerBox(ui::result::Yes);
        e.window->closeBox();
        EXPECT_FALSE(e.window->ended());
    }
    // With write permission back, the same answer now saves and lets the window close.
    fs::permissions(dir.path(), fs::perms::owner_all);
    e.system.answerBox(ui::result::Yes);
    e.window->closeBox();
    EXPECT_TRUE(e.window->ended());
    // The first 50 characters are the 48 of the opening line, its line end and the blank line. The
    // file lies beside the key file, so the path that failed in Save As was not kept as the
    // target.
    EXPECT_EQ(ReadText(dir / "Show.Name.cut").substr(50), T(10) + "   " + T(12) + "     -1   -1\n# Chapters!\n# Done!\n");
}

TEST_F(EditorFiles, AHandWrittenCutFileLoadsIntoTheLists) {
    // Mixes what a hand-made file may hold: both comment signs, both kinds of line end, a blank
    // and a tab between times, a lower-case chapter tag, chapters out of order and one line that
    // is no cut.
    WriteText(dir / "hand.cut", "; written by hand\r\n"
                                "# cuts\n"
                                "\n"
                                "00:00:02.000 00:00:04.500\n"
                                "00:00:10.000\t00:00:12.250   2   5\r\n"
                                "chap:00:00:07.000\n"
                                "CHAP:00:00:01.000\n"
                                "not a cut at all\n");
    Mark(10, 12);
    e.key(ui::key::Delete); // replaced by the file's, the flag stays
    e.system.answerFileDialog(dir / "hand.cut");
    e.key('L', false, true);
    // The unreadable line is still listed, by its first two words joined with three blanks, so the
    // user can see it.
    EXPECT_EQ(e.cuts(), (std::vector<std::string>{"00:00:02.000   00:00:04.500", "00:00:10.000   00:00:12.250",
                                                  "not   a"}));
    EXPECT_EQ(e.chapters(), (std::vector<std::string>{"00:00:01.000", "00:00:07.000"}));
    ASSERT_EQ(e.editor->cutNodes().size(), 3u);
    const CutNode& second = e.editor->cutNodes()[1];
    // Times become PTS at 90000 a second: 10 s gives 900000 and 12.25 s gives 1102500.
    EXPECT_EQ(second.startPts, 900000u);
    EXPECT_EQ(second.endPts, 1102500u);
    EXPECT_EQ(second.startField, 2);
    EXPECT_EQ(second.endField, 5);
    EXPECT_EQ(e.editor->cutNodes()[0].startField, -1);
    std::vector<std::string> boxes = e.newBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(boxes[0].rfind("Cutdesk: ", 0), 0u);
    EXPECT_NE(boxes[0].find("'not a cut at all'"), std::string::npos) << boxes[0];
    EXPECT_TRUE(e.editor->unsaved());
    // The field set shows cyan at both halves.
    std::vector<std::string> drawn = e.window->paintItem(ctl::CutList, 1);
    // Item 1 is the cut with fields 2 and 5. The start time's half spans 0 to 88 and the end
    // time's half 96 to 184, each filled separately.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "fill 0,0,88,16 0,255,255"), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "fill 96,0,184,16 0,255,255"), drawn.end());
    // A file that is not there: a beep, the lists as they were.
    int beeps = e.system.beeps();
    e.system.answerFileDialog(dir / "missing.cut");
    e.window->chooseMenu(cmd::LoadCutList);
    EXPECT_EQ(e.system.beeps(), beeps + 1);
    EXPECT_EQ(e.cuts().size(), 3u);
    EXPECT_EQ(e.system.fileDialogs().back().filters.front().first, "Cutdesk Cut Files");
}

// Runs a table of damaged or unusual key files through one window. A refused file must return -1
// with exactly one warning and change nothing; one that loads must be usable for stepping and
// cutting.
TEST_F(EditorFiles, KeyFilesThatCannotBeShownLeaveTheLoadedOneInUse) {
    const std::string good = ReadText(keyPath);
    // The first key record of the good file: its header and its picture.
    KeyFile reader;
    ASSERT_EQ(reader.open(keyPath), KeyFileError::None);
    reader.buildKeySamples();
    KeyRecordHeader first;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(reader.fetchKeyRecord(0, &first, &picture));
    // Three records of the same real picture, 45045 PTS or about half a second apart. Only the
    // size stated in the record changes, so a refusal comes from that and not from the picture
    // data. The record call takes height before width.
    auto pictures = [&](int width, int height) {
        test::KeyFileBytes bytes;
        for (int i = 0; i < 3; ++i) bytes.record(first.pts + i * 45045u, picture, height, width);
        return bytes;
    };
    std::vector<uint8_t> noise(2000);
    // Each byte is 131 more than the one before, modulo 256, so two zero bytes never stand
    // together and the MPEG start code prefix 00 00 01 cannot occur.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);

    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
        std::string message; // "" when it loads; "%s" stands for the path
        // -2 stands for an index not known in advance, as with the file cut in half.
        int last = -1;       // the last key index when it loads
        bool picture = false;
    };
    // The first bytes separate two refusals: KFIDX005 is reported as a wrong version, RIFF as no
    // key file at all.
    const std::vector<Case> cases = {
        {"missing", [](const std::string&) {}, "Input file %s not found\n"},
        {"another version", [&](const std::string& p) { WriteText(p, "KFIDX005" + good.substr(8)); },
         "ERROR: Input Key File %s is the wrong version.\r\n\r\nPlease rebuild the key file.\r\n\r\nThis will not "
         "effect an existing .cut file only the a new .key file is needed."},
        {"not a key file", [&](const std::string& p) { WriteText(p, "RIFF" + good.substr(4, 4000)); },
         "ERROR: Input file %s is NOT Cutdesk Key File.\n"},
        {"empty", [&](const std::string& p) { WriteText(p, ""); }, "ERROR: Input file %s is NOT Cutdesk Key File.\n"},
        {"no key records", [&](const std::string& p) { test::KeyFileBytes().sourcePath("/r.ty").write(p); },
         "ERROR: Input Key File %s holds no key frames.\n"},
        {"record length past its end",
         [&](const std::string& p) {
             // The record claims 1 GiB of data, far past the end of the file, so it is not counted
             // and the file has no key frames.
             test::KeyFileBytes().record(first.pts, picture, 480, 720, 2, 0, 1u << 30).write(p);
         },
         "ERROR: Input Key File %s holds no key frames.\n"},
        {"size 0", [&](const std::string& p) { pictures(0, 0).write(p); },
         "ERROR: Input Key File %s has a picture size of 0x0, which Cutdesk cannot show.\n"},
        {"size 4096x4096", [&](const std::string& p) { pictures(4096, 4096).write(p); },
         "ERROR: Input Key File %s has a picture size of 4096x4096, which Cutdesk cannot show.\n"},
        {"truncated", [&](const std::string& p) { WriteText(p, good.substr(0, good.size() / 2)); }, "", -2, true},
        {"payload not MPEG-2",
         [&](const std::string& p) {
             // Undecodable pictures do not stop a load: the four records still give last index 3,
             // only with no picture to show.
             test::KeyFileBytes bytes;
             for (int i = 0; i < 4; ++i) bytes.record(first.pts + i * 45045u, noise);
             bytes.write(p);
         },
         "", 3, false},
        {"missing source recording",
         [&](const std::string& p) { pictures(720, 480).sourcePath("/no/such/recording.ty").sourceKind("TY").write(p); },
         "", 2, true},
    };
    const std::string goodCaption = e.window->caption();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / (std::string(c.name) + ".key");
        c.write(path);
        // A position other than 0 makes it visible if a refused load resets the slider.
        e.moveTo(4);
        int result = e.editor->loadKeyFile(path);
        std::vector<std::string> boxes = e.newBoxes();
        if (!c.message.empty()) {
            std::string message = c.message;
            message.replace(message.find("%s"), 2, path);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(boxes, (std::vector<std::string>{"Cutdesk: " + message}));
            EXPECT_EQ(e.system.boxes().back().flags, ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
            // The key file before stays on screen and in use.
            EXPECT_EQ(e.window->caption(), goodCaption);
            EXPECT_EQ(e.editor->lastKeyIndex(), keys.last());
            EXPECT_EQ(e.at(), 4);
            // Stepping needs the next record, which shows that the earlier key file can still be
            // read and not just that its caption remains.
            e.key(ui::key::Right);
            EXPECT_EQ(e.text(ctl::CurrentBox), " " + T(5));
            EXPECT_TRUE(e.window->isMenuItemEnabled(cmd::Play));
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        EXPECT_EQ(e.window->caption(), "Vexlin Cutdesk - " + path);
        // For -2 the index is compared with itself, which leaves the check to the next line.
        EXPECT_EQ(e.editor->lastKeyIndex(), c.last == -2 ? e.editor->lastKeyIndex() : c.last);
        EXPECT_GT(e.editor->lastKeyIndex(), 0);
        EXPECT_EQ(e.editor->picture().width > 0, c.picture);
        // Usable: steps, marks, a cut.
        e.key(ui::key::Home);
        e.key(ui::key::Right);
        e.key(ui::key::End);
        e.key(ui::key::Delete);
        e.key('R', false, true);
        EXPECT_EQ(e.at(), 1);
        // The refused cases compare caption and last index with the good file, so it has to be
        // loaded again before the next round.
        ASSERT_EQ(e.editor->loadKeyFile(keyPath), 0);
    }
}

TEST_F(EditorFiles, TheShownKeyFrameSavesAsABitmap) {
    e.moveTo(3);
    e.system.answerFileDialog(dir / "frame.bmp");
    e.window->chooseMenu(cmd::SaveBitmap);
    const ui::FileDialogRequest& asked = e.system.fileDialogs().back();
    EXPECT_EQ(asked.title, "Save BMP As");
    EXPECT_EQ(asked.defaultExtension, "bmp");
    EXPECT_EQ(asked.filters.front(), (std::pair<std::string, std::string>{"Bitmap Files", "*.bmp"}));
    e.system.answerFileDialog(dir / "fixed.bmp");
    e.window->chooseMenu(cmd::SaveBitmapFixedAspect);
    // 720 x 480 both fields, and widened to 640 x 480 by the fixed aspect;
    // the header says so.
    const std::string frame = ReadText(dir / "frame.bmp"), fixed = ReadText(dir / "fixed.bmp");
    // The 54 bytes are the two BMP headers, 14 and 40. A row of 720 * 3 = 2160 bytes is a multiple
    // of 4 and needs no padding.
    ASSERT_EQ(frame.size(), 720u * 480 * 3 + 54);
    ASSERT_EQ(fixed.size(), 921654u);
    // Reads a little-endian number from the header, where width is at offset 18 and height at 22.
    // The cast to uint8_t keeps bytes above 127 from being sign-extended.
    auto le32 = [](const std::string& b, size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(frame.substr(0, 2), "BM");
    EXPECT_EQ(le32(frame, 18), 720u);
    EXPECT_EQ(le32(fixed, 18), 640u);
    EXPECT_EQ(le32(fixed, 22), 480u);
    // The bottom row first: the file's first pixel is the picture's bottom left one, blue first.
    const ui::Image& shown = e.editor->picture();
    // The picture in memory has its top row first and three bytes a pixel, so the bottom left
    // pixel starts at 479 * 720 * 3 = 1034640.
    const size_t bottomLeft = static_cast<size_t>(479) * 720 * 3;
    // Blue is first in the file but third in memory, and red the other way round. The values need
    // only be within 40 of each other.
    EXPECT_NEAR(uint8_t(frame[54]), shown.rgb[bottomLeft + 2], 40);
    EXPECT_NEAR(uint8_t(frame[56]), shown.rgb[bottomLeft], 40);
    // A cancelled dialog writes nothing; a file that cannot be made beeps.
    int beeps = e.system.beeps();
    e.window->chooseMenu(cmd::SaveBitmap);
    e.system.answerFileDialog(dir / "no-such-dir/x.bmp");
    e.window->chooseMenu(cmd::SaveBitmap);
    // One beep over both calls: the cancelled dialog is silent, the failed write is not.
    EXPECT_EQ(e.system.beeps(), beeps + 1);
}

TEST_F(EditorFiles, FileDialogsOpenInTheFolderOfTheLastFileChosen) {
    // The command line's file, loaded as the window is made, and its folder.
    CutdeskSettings placed;
    placed.posX = 30, placed.posY = 50;
    EditorWindow started(placed, keyPath);
    EXPECT_EQ(started.window->caption(), "Vexlin Cutdesk - " + keyPath);
    // The settings place only the top left corner; the size stays 920 by 480.
    EXPECT_EQ(started.window->rect(), (ui::Rect{30, 50, 30 + 920, 50 + 480}));
    started.key('O', false, true);
    ASSERT_EQ(started.system.fileDialogs().size(), 1u);
    const ui::FileDialogRequest& open = started.system.fileDialogs()[0];
    EXPECT_EQ(open.directory, dir.path().string());
    EXPECT_EQ(open.filters, (std::vector<std::pair<std::string, std::string>>{{"Vexlin Key Files", "*.key"},
                                                                              {"All Files (*.*)", "*"}}));
    // A file chosen elsewhere moves it; a path without a folder leaves it.
    fs::create_directories(dir / "other");
    started.system.answerFileDialog(dir / "other/x.bmp");
    started.window->chooseMenu(cmd::SaveBitmap);
    // The name has no folder part, so the remembered folder must stay as the bitmap dialog left
    // it.
    started.editor->openFromCommandLine("no-folder.key");
    // Drops the boxes shown so far, which this test does not check.
    started.newBoxes();
    started.window->chooseMenu(cmd::LoadCutList);
    // The folder is shared by the kinds of dialog: one chosen while saving a bitmap is offered for
    // loading a cut list.
    EXPECT_EQ(started.system.fileDialogs().back().directory, dir / "other");
}

TEST(EditorSettingsFile, ReadsWhatItWroteAndStartsFreshWithout) {
    TempDir dir("cutdesk_settings_file");
    EXPECT_EQ(SettingsFilePath(dir.path().string()), dir / "Cutdesk.ini");
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(SettingsFilePath("/home/me/"), "/home/me/Cutdesk.ini");
    CutdeskSettings fresh = ReadSettingsFile(dir / "Cutdesk.ini");
    EXPECT_EQ(fresh.posX, 0);
    EXPECT_EQ(fresh.speed, 0);
    EXPECT_EQ(fresh.cuts, 1);
    CutdeskSettings s;
    // Every value differs from the one an absent file gives, so a setting lost in writing or
    // reading would show up below.
    s.posX = -5, s.posY = 300, s.speed = 3, s.cuts = 0, s.both = 1, s.resize = 2;
    ASSERT_TRUE(WriteSettingsFile(dir / "Cutdesk.ini", s));
    EXPECT_EQ(ReadText(dir / "Cutdesk.ini"), "# Cutdesk.ini - This is created automatically by Cutdesk. Leave it alone!\n\n"
                                             "POSX:-5\nPOSY:300\nSPEED:3\nCUTS:0\nBOTH:1\nRESIZE:2\n");
    CutdeskSettings back = ReadSettingsFile(dir / "Cutdesk.ini");
    EXPECT_EQ(back.posX, -5);
    EXPECT_EQ(back.posY, 300);
    EXPECT_EQ(back.speed, 3);
    EXPECT_EQ(back.cuts, 0);
    EXPECT_EQ(back.both, 1);
    EXPECT_EQ(back.resize, 2);
    EXPECT_FALSE(WriteSettingsFile(dir / "no-such-dir/Cutdesk.ini", s));
}

} // namespace
} // namespace vexlin::cutdesk::testing
