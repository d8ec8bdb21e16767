// The editor window's controller on the in-memory windows, on key files
// kelpo -k wrote: loading and the layout around the picture, the keyboard
// and the held step buttons, the slider, the marks at both ends, the checks
// of a new cut and chapter point, playback with and without the cuts, the
// frame-accurate marks in the cut list, the options and the close question.
#include <gtest/gtest.h>

#include "tests/cutdesk/editor/EditorFixture.h"

namespace vexlin::cutdesk::testing {
namespace {

using ui::key::Numpad0;

// The end mark's time when it is set on the last key frame. On the 90 kHz clock it comes to
// 4294967295 / 90000 = 47721.858 seconds, which the stop box prints as 13:15:21.858.
constexpr uint32_t kToTheEnd = 0xFFFFFFFFu;

// Each test gets its own EditorWindow with the key file already loaded, so it starts in cut mode
// at key frame 0 with no marks and no cuts. A failed ASSERT in SetUp keeps the test body from
// running on a window without a recording.
class Editor : public ::testing::Test {
protected:
    const TestKeyFile& keys = KelpoKeyFile(3);
    EditorWindow e;
    void SetUp() override {
        // The step table expects 60 + 50 to land on 110 without being held at the end, so the last
        // key frame has to lie beyond that.
        ASSERT_GT(keys.last(), 110);
        ASSERT_EQ(e.editor->loadKeyFile(keys.path), 0);
    }
    // The key frame's time as the boxes show it.
    std::string Time(int index) const { return " " + formatCutTime(keys.pts[index]); }
    // Sets both marks through the keyboard and leaves the editor at `to`. It adds no cut: the
    // tests press Delete for that. The order of the two ends is not checked here, which lets a
    // test set up a cut that ends before it starts. It needs cut mode, because Home and End are
    // refused among the chapters.
    void Mark(int from, int to) {
        e.moveTo(from);
        e.key(ui::key::Home);
        e.moveTo(to);
        e.key(ui::key::End);
    }
    // The key frames one tick of the fastest speed shows each, until idle.
    std::vector<int> Played(int most = 400) {
        // One advance of 1 ms is one step at the fastest speed. `most` bounds the loop, so
        // playback that fails to stop ends in a wrong list instead of a hanging test.
        std::vector<int> shown;
        while (e.editor->state() == EditorState::Playing && most-- > 0) {
            e.system.advance(1);
            // The state is looked at again after the tick, because the tick that finds nothing
            // left to play turns the editor idle without moving. Without this check the last key
            // frame would be recorded twice.
            if (e.editor->state() == EditorState::Playing) shown.push_back(e.at());
        }
        return shown;
    }
};

TEST_F(Editor, ALoadedKeyFileShowsItsFirstFrameBesideTheControls) {
    ui::MemoryWindow& w = *e.window;
    EXPECT_EQ(w.caption(), "Vexlin Cutdesk - " + keys.path);
    EXPECT_EQ(e.text(ctl::FrameBox), " 0/" + std::to_string(keys.last()));
    EXPECT_EQ(e.text(ctl::CurrentBox), Time(0));
    // The slider's positions are key frame indexes, so its maximum is the last index and not the
    // number of key frames.
    EXPECT_EQ(w.control(ctl::Slider)->sliderMaximum, keys.last());
    // A 720 x 480 picture: the column of controls at x = 720, the window 920 wide.
    EXPECT_EQ(w.clientRect(), (ui::Rect{0, 0, 920, 480}));
    EXPECT_EQ(w.controlRect(ctl::CutList), (ui::Rect{720, 20, 915, 200}));
    EXPECT_EQ(w.controlRect(ctl::StepOn), (ui::Rect{769, 232, 818, 264}));
    EXPECT_EQ(w.controlRect(ctl::StartFieldBox), (ui::Rect{880, 344, 914, 364}));
    EXPECT_EQ(w.controlRect(ctl::Stop), (ui::Rect{867, 448, 916, 480}));
    EXPECT_EQ(e.editor->picture().width, 720);
    EXPECT_EQ(e.editor->picture().height, 480);
    // Asks for a repaint of the window itself, id 0, so that the paint looked at next is that of
    // the loaded picture.
    w.invalidate(0);
    EXPECT_EQ(w.lastPaint(0), (std::vector<std::string>{"image 0,0 720x480"}));
    for (int id : {ctl::StepBack, ctl::AddCut, ctl::FrameEnd, ctl::AddChapter, ctl::Play, ctl::Stop, ctl::Slider})
        EXPECT_TRUE(w.isEnabled(id)) << id;
    // Quote stays off even with a key file loaded, unlike the controls in the loop above.
    EXPECT_FALSE(w.isEnabled(ctl::Quote));
    EXPECT_TRUE(w.isMenuItemEnabled(cmd::Play));
    EXPECT_TRUE(w.isMenuItemEnabled(cmd::Stop));
    // The decoded picture is a real one: not a flat colour.
    const std::vector<uint8_t>& rgb = e.editor->picture().rgb;
    // Counts the bytes equal to the first one. A buffer left at a single value would give a count
    // equal to its size. The cast matches the signed result of std::count.
    EXPECT_NE(std::count(rgb.begin(), rgb.end(), rgb[0]), static_cast<long>(rgb.size()));
}

TEST_F(Editor, BeforeAKeyFileTheWindowWaitsWithItsControlsOff) {
    // A second window beside the fixture's, because that one already has a key file.
    EditorWindow fresh;
    ui::MemoryWindow& w = *fresh.window;
    EXPECT_EQ(w.caption(), "Vexlin Cutdesk");
    EXPECT_EQ(w.clientRect(), (ui::Rect{0, 0, 680, 440}));
    EXPECT_EQ(w.control(ctl::Slider)->sliderMaximum, 500);
    for (int id : {ctl::Slider, ctl::StepOn, ctl::MarkStart, ctl::Play, ctl::Quote}) EXPECT_FALSE(w.isEnabled(id)) << id;
    EXPECT_FALSE(w.isMenuItemEnabled(cmd::Play));
    // With nothing loaded there is no key frame to step to or mark, so both keys must leave the
    // boxes empty.
    fresh.key(ui::key::Right);
    fresh.key(ui::key::Home);
    EXPECT_EQ(fresh.text(ctl::StartBox), "");
    EXPECT_EQ(fresh.text(ctl::FrameBox), "");
}

TEST_F(Editor, MarksAtTheFirstAndLastKeyFramePrintAsTheRecordingsEnds) {
    e.key(ui::key::Home);
    // A start mark on key frame 0 is stored as 1, because a time of 0 is what a mark that is not
    // set holds. One tick is about 0.011 ms, so it still prints as 00:00:00.000.
    EXPECT_EQ(e.editor->startMark().pts, 1u);
    EXPECT_EQ(e.text(ctl::StartBox), " 00:00:00.000");
    EXPECT_EQ(e.text(ctl::StartFieldBox), " ");
    // The flags after the key are Shift and Ctrl. Ctrl+End jumps to the last key frame, while the
    // plain End further down sets the end mark there.
    e.key(ui::key::End, false, true);
    EXPECT_EQ(e.at(), keys.last());
    e.key(ui::key::End);
    EXPECT_EQ(e.editor->endMark().pts, kToTheEnd);
    EXPECT_EQ(e.text(ctl::StopBox), " 13:15:21.858");
    // Delete turns the two marks into a cut. A cut that is accepted clears both marks, so the next
    // one starts from empty boxes, and it makes the list count as unsaved.
    e.key(ui::key::Delete);
    EXPECT_EQ(e.cuts(), (std::vector<std::string>{"00:00:00.000   13:15:21.858"}));
    EXPECT_EQ(e.text(ctl::StartBox), "");
    EXPECT_EQ(e.text(ctl::StopBox), "");
    EXPECT_TRUE(e.editor->unsaved());
    // Elsewhere a mark takes the key frame's own time.
    e.moveTo(7);
    e.window->click(ctl::MarkStart);
    EXPECT_EQ(e.editor->startMark().pts, keys.pts[7]);
    EXPECT_EQ(e.text(ctl::StartBox), Time(7));
}

TEST_F(Editor, ANewCutMayNotStartOrEndInsideAnotherNorEndBeforeItStarts) {
    struct Case {
        int from, to;
        bool added;
    };
    // A cut needs both marks.
    e.moveTo(80);
    // Only the start is marked here, so Delete beeps and adds nothing. The mark left behind does
    // no harm, as Mark sets both ends anew for each case below.
    e.key(ui::key::Home);
    e.key(ui::key::Delete);
    EXPECT_EQ(e.system.beeps(), 1);
    EXPECT_TRUE(e.cuts().empty());
    // The order of the rows matters, since each is checked against the cuts accepted before it.
    // Both ends of a listed cut count as inside: 20..25 is refused because 20 is the one-frame cut
    // 20..20. The enclosing 36..50 passes, as neither 36 nor 50 lies within 40..44.
    const Case cases[] = {
        {40, 44, true},  // the first cut
        {20, 20, true},  // its start equals its end
        {36, 50, true},  // encloses 40..44 without either end inside it
        {42, 60, false}, // starts inside 36..50
        {30, 37, false}, // ends inside it
        {70, 65, false}, // ends before it starts
        {20, 25, false}, // starts on the one-frame cut
    };
    size_t listed = 0;
    for (const Case& c : cases) {
        Mark(c.from, c.to);
        e.key(ui::key::Delete);
        // Fetched for accepted cuts too, so that each case is compared with its own message boxes
        // and not those of an earlier one.
        std::vector<std::string> boxes = e.newBoxes();
        if (c.added) {
            ++listed;
            EXPECT_TRUE(boxes.empty()) << c.from << ".." << c.to;
        } else {
            // The three kinds of refusal, starting inside a cut, ending inside one and ending
            // before the start, share this one text.
            EXPECT_EQ(boxes, (std::vector<std::string>{"Error: Bad Cut: The cut's End timestamp is before the cut's "
                                                       "Start timestamp. You can't do this!\n"}))
                << c.from << ".." << c.to;
        }
        // A refused cut must leave the list as it was, so the size grows with the accepted rows
        // alone.
        EXPECT_EQ(e.cuts().size(), listed) << c.from << ".." << c.to;
    }
    // Sorted by their text, which is time order.
    EXPECT_EQ(e.cuts(), (std::vector<std::string>{formatCutTime(keys.pts[20]) + "   " + formatCutTime(keys.pts[20]),
                                                  formatCutTime(keys.pts[36]) + "   " + formatCutTime(keys.pts[50]),
                                                  formatCutTime(keys.pts[40]) + "   " + formatCutTime(keys.pts[44])}));
}

TEST_F(Editor, AChapterPointIsListedOnceAndNeverInsideACut) {
    Mark(10, 20);
    e.key(ui::key::Delete);
    // The beep counter runs on through the whole test, so the checks compare it with a value taken
    // just before.
    int beeps = e.system.beeps();
    e.key(ui::key::Insert); // cut mode
    EXPECT_EQ(e.system.beeps(), beeps + 1);
    e.key(ui::key::F8);
    EXPECT_EQ(e.editor->mode(), EditorMode::Chapters);
    EXPECT_TRUE(e.window->isShown(ctl::ChapterList));
    EXPECT_FALSE(e.window->isShown(ctl::CutList));
    EXPECT_FALSE(e.window->isShown(ctl::AddCut));
    EXPECT_TRUE(e.window->isShown(ctl::AddChapter));
    EXPECT_TRUE(e.window->isChecked(ctl::ChapterMode));
    e.moveTo(30);
    e.key(ui::key::Insert);
    // The button adds the same point as the key did, and the list must still hold it once.
    e.window->click(ctl::AddChapter);
    EXPECT_EQ(e.chapters(), (std::vector<std::string>{formatCutTime(keys.pts[30])}));
    // Drops the boxes raised so far, so that the loop below sees just the errors of its own
    // points.
    e.newBoxes();
    // The start, the middle and the end of the cut 10..20: both of its ends are closed to chapter
    // points as well.
    for (int inside : {10, 15, 20}) {
        e.moveTo(inside);
        e.key(ui::key::Insert);
        EXPECT_EQ(e.newBoxes(), (std::vector<std::string>{"Chapter Error:: That chapter point is inside a region that "
                                                          "was cut. It can't be used in the output file.\n"}))
            << inside;
    }
    e.moveTo(5);
    e.key(ui::key::Insert);
    EXPECT_EQ(e.chapters().size(), 2u);
    // Marks belong to cut mode.
    beeps = e.system.beeps();
    e.key(ui::key::Home);
    EXPECT_EQ(e.system.beeps(), beeps + 1);
    EXPECT_EQ(e.editor->startMark().pts, 0u);
    // Backspace deletes the current mode's entry.
    e.window->select(ctl::ChapterList, 0);
    // Entry 0 is key frame 5, although it was added after 30, because the list is kept in time
    // order. What remains is therefore 30.
    e.key(ui::key::Back);
    EXPECT_EQ(e.chapters(), (std::vector<std::string>{formatCutTime(keys.pts[30])}));
    e.window->click(ctl::CutMode);
    EXPECT_EQ(e.editor->mode(), EditorMode::Cuts);
    // The cut made at the start is still there: Backspace among the chapters took nothing from the
    // cut list.
    EXPECT_EQ(e.cuts().size(), 1u);
}

TEST_F(Editor, KeysStepJumpAndSkipByTheTable) {
    struct Case {
        int from;
        int key;
        bool shift, ctrl;
        int to; // -1: the last key frame
    };
    const TestKeyFile& k = keys;
    // The expected target of a skip forward. Times run at 90000 ticks a second, so 30 seconds add
    // 2700000 ticks, and the first key frame at or after that time is the one shown.
    auto skipped = [&](int from, int seconds) { return k.firstAtOrAfter(k.pts[from] + seconds * 90000); };
    // The same for a skip back. The comparison comes before the subtraction because a time nearer
    // to the start than the skip has nothing to go back to; the result is then key frame 0.
    auto back = [&](int from, int seconds) {
        return k.pts[from] < uint32_t(seconds) * 90000 ? 0 : k.firstAtOrAfter(k.pts[from] - seconds * 90000);
    };
    // Ctrl makes an arrow step 10 and Ctrl+Shift 50. Equals and Minus step by one like the arrows,
    // but with Ctrl alone they already go 50. A digit n skips n times 30 seconds, so 6 is 180
    // seconds, on the main keys and the number pad alike, and Shift turns it backward.
    const Case cases[] = {
        {60, ui::key::Right, false, false, 61},
        {60, ui::key::Left, false, false, 59},
        {60, ui::key::Right, false, true, 70},
        {60, ui::key::Left, false, true, 50},
        {60, ui::key::Right, true, true, 110},
        {60, ui::key::Left, true, true, 10},
        {60, ui::key::Right, true, false, 61}, // Shift alone steps by one
        {60, ui::key::Equals, false, false, 61},
        {60, ui::key::Minus, false, false, 59},
        {60, ui::key::Equals, false, true, 110},
        {60, ui::key::Minus, false, true, 10},
        {60, ui::key::Home, false, true, 0},
        {60, ui::key::End, false, true, -1},
        {3, ui::key::Left, false, true, 0},      // held at the ends
        {-1, ui::key::Right, true, true, -1},
        {0, ui::key::Minus, false, false, 0},
        {20, '1', false, false, skipped(20, 30)},
        {20, Numpad0 + 2, false, false, skipped(20, 60)},
        {20, '6', false, false, skipped(20, 180)},
        {120, '2', true, false, back(120, 60)},
        {120, Numpad0 + 1, true, false, back(120, 30)},
        {10, '6', true, false, 0},               // back past the start
    };
    for (const Case& c : cases) {
        // -1 stands for the last key frame in the starting column too, as in the row that steps on
        // from the end and has to stay there.
        int from = c.from < 0 ? keys.last() : c.from, to = c.to < 0 ? keys.last() : c.to;
        e.moveTo(from);
        e.key(c.key, c.shift, c.ctrl);
        EXPECT_EQ(e.at(), to) << "key 0x" << std::hex << c.key << " shift " << c.shift << " ctrl " << c.ctrl;
        EXPECT_EQ(e.text(ctl::FrameBox), " " + std::to_string(to) + "/" + std::to_string(keys.last()));
        EXPECT_EQ(e.text(ctl::CurrentBox), Time(to));
    }
    // Shows that 30 seconds from key frame 20 pass more than 50 key frames, so the skip rows could
    // not be met by the largest step.
    EXPECT_GT(skipped(20, 30), 70);
    // Keys without an action name themselves in the frame box; the letters
    // of the Ctrl commands do nothing alone.
    e.moveTo(5);
    e.key('Q');
    EXPECT_EQ(e.text(ctl::FrameBox), "KeyCode = 0x51\n");
    e.key(ui::key::F10);
    EXPECT_EQ(e.text(ctl::FrameBox), "KeyCode = 0x79\n");
    e.moveTo(5);
    // The move before this puts the frame count back into the box. If one of these letters were
    // treated as a key without an action, its code would replace that text.
    for (int letter : {'O', 'L', 'S', 'A', 'R', 'X', 'E'}) e.key(letter);
    EXPECT_EQ(e.text(ctl::FrameBox), " 5/" + std::to_string(keys.last()));
    EXPECT_FALSE(e.window->ended());
    EXPECT_TRUE(e.system.fileDialogs().empty());
}

TEST_F(Editor, JumpKeysGoToTheSelectedCutAndTheMarks) {
    Mark(30, 40);
    e.key(ui::key::Delete);
    int beeps = e.system.beeps();
    e.key('7');
    EXPECT_EQ(e.system.beeps(), beeps + 1); // no cut selected
    e.window->select(ctl::CutList, 0);
    EXPECT_EQ(e.window->focus(), 0); // the window has the keys back
    // 7 and 8 go to the start and end of the selected cut, 9 and 0 to the start and end marks. The
    // number pad does the same.
    e.key('8');
    EXPECT_EQ(e.at(), 40);
    e.key(Numpad0 + 7);
    EXPECT_EQ(e.at(), 30);
    Mark(60, 64);
    e.key('9');
    EXPECT_EQ(e.at(), 60);
    e.key(Numpad0);
    EXPECT_EQ(e.at(), 64);
    // Up and Down move the selection.
    Mark(70, 72);
    e.key(ui::key::Delete);
    // Clears the selection so that the first Down has to choose entry 0. The third Down finds no
    // further entry and stays on 1.
    e.window->listSetCurrent(ctl::CutList, -1);
    e.key(ui::key::Down);
    EXPECT_EQ(e.window->listCurrent(ctl::CutList), 0);
    e.key(ui::key::Down);
    e.key(ui::key::Down);
    EXPECT_EQ(e.window->listCurrent(ctl::CutList), 1);
    e.key(ui::key::Up);
    EXPECT_EQ(e.window->listCurrent(ctl::CutList), 0);
}

TEST_F(Editor, HeldStepButtonsRepeatAfterHalfASecondEvery25ms) {
    e.moveTo(10);
    e.window->holdButton(ctl::StepOn, 400);
    EXPECT_EQ(e.at(), 11); // no repeat yet
    e.window->holdButton(ctl::StepOn, 600);
    EXPECT_EQ(e.at(), 11 + 1 + 1 + 4); // the step, the repeat at 500 ms, four more by 600
    e.system.advance(1000);
    EXPECT_EQ(e.at(), 17); // released: no more
    // Ctrl and Ctrl+Shift make the first step 10 and 50; the repeats stay 1.
    e.moveTo(10);
    e.window->keyDown(ui::key::Control, false, true);
    e.window->holdButton(ctl::StepOn, 100);
    // 100 ms is too short for a repeat, so this is the Ctrl step of 10 alone.
    EXPECT_EQ(e.at(), 20);
    e.window->keyDown(ui::key::Shift, true, true);
    e.window->holdButton(ctl::StepBack, 550);
    // The first step of 50 from key frame 20 would pass the start. It is held at 0, and the repeat
    // steps after it stay there.
    EXPECT_EQ(e.at(), 0); // held at the first frame
    e.window->keyUp(ui::key::Shift, false, true);
    e.window->keyUp(ui::key::Control);
    e.moveTo(100);
    e.window->holdButton(ctl::StepBack, 550);
    // One for the press, one for the repeat at 500 ms and two for those at 525 and 550 ms, which
    // gives 96.
    EXPECT_EQ(e.at(), 100 - 1 - 1 - 2);
}

TEST_F(Editor, DraggingTheSliderShowsEachKeyFrameOnTheWay) {
    int64_t shown = e.editor->framesShown();
    // Six positions have to give six pictures, the last one a step back from 50 to 49. Showing
    // just the place where the drag ends would fail the count below.
    e.window->dragSlider(ctl::Slider, {1, 2, 3, 10, 50, 49});
    EXPECT_EQ(e.editor->framesShown(), shown + 6);
    EXPECT_EQ(e.at(), 49);
    EXPECT_EQ(e.text(ctl::FrameBox), " 49/" + std::to_string(keys.last()));
    EXPECT_EQ(e.text(ctl::CurrentBox), Time(49));
}

TEST_F(Editor, PlayingWithoutCutsPassesOverThemInBothDirections) {
    Mark(10, 13);
    e.key(ui::key::Delete);
    struct Case {
        int from;
        int key;
        bool withCuts;
        std::vector<int> shown;
    };
    // The cut is 10..13. Forward without cuts, 9 is followed by 14. Backward, the end key frame 13
    // is still shown, and then 12 sends playback to 9.
    const Case cases[] = {
        {7, ui::key::F5, true, {8, 9, 10, 11, 12, 13, 14, 15}},
        {7, ui::key::F5, false, {8, 9, 14, 15, 16, 17, 18, 19}}, // 10 is inside: on after the cut's end
        {16, ui::key::F4, true, {15, 14, 13, 12, 11, 10, 9, 8}},
        {16, ui::key::F4, false, {15, 14, 13, 9, 8, 7, 6, 5}},   // 12 is inside: on before the cut's start
    };
    for (const Case& c : cases) {
        e.window->chooseMenu(c.withCuts ? cmd::WithCuts : cmd::WithoutCuts);
        EXPECT_TRUE(e.window->isMenuItemChecked(c.withCuts ? cmd::WithCuts : cmd::WithoutCuts));
        e.moveTo(c.from);
        e.key(c.key);
        std::vector<int> shown;
        // Counts ticks instead of calling Played, since playback here would run on far past the
        // frames compared. The first tick shows the neighbour of the starting key frame, not that
        // frame itself.
        for (size_t i = 0; i < c.shown.size(); ++i) {
            e.system.advance(1);
            shown.push_back(e.at());
        }
        e.key(ui::key::Space);
        EXPECT_EQ(e.editor->state(), EditorState::Idle);
        EXPECT_EQ(shown, c.shown) << "from " << c.from << " with cuts " << c.withCuts;
    }
    // Playing stops at the ends of the recording, and on Esc.
    e.moveTo(keys.last() - 2);
    e.window->click(ctl::Play);
    // More ticks than the two key frames left, so playback has to stop by itself at the last one.
    e.system.advance(10);
    EXPECT_EQ(e.at(), keys.last());
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    e.moveTo(2);
    e.window->click(ctl::PlayBackward);
    e.system.advance(10);
    EXPECT_EQ(e.at(), 0);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    e.window->chooseMenu(cmd::Play);
    e.system.advance(3);
    // While playing, Esc just stops: the position stays at 3 after ten more ticks and the window
    // remains open.
    e.key(ui::key::Escape);
    e.system.advance(10);
    EXPECT_EQ(e.at(), 3);
    EXPECT_FALSE(e.window->ended());
}

TEST_F(Editor, PlayingTheCutsPlaysEachFromItsStartToItsEnd) {
    // The later cut is added first, so the order in which they play below has to come from the
    // sorted list and not from the order of adding.
    Mark(30, 32);
    e.key(ui::key::Delete);
    Mark(10, 12);
    e.key(ui::key::Delete);
    // Outside both cuts, to show that F2 does not start from the current position.
    e.moveTo(50);
    e.key(ui::key::F2);
    EXPECT_EQ(Played(), (std::vector<int>{10, 11, 12, 30, 31, 32}));
    int beeps = e.system.beeps();
    e.key(ui::key::F6); // nothing selected
    EXPECT_EQ(e.system.beeps(), beeps + 1);
    // Entry 1 is 30..32, the cut added first, as the list is in time order.
    e.window->select(ctl::CutList, 1);
    e.key(ui::key::F6);
    EXPECT_EQ(Played(), (std::vector<int>{30, 31, 32}));
    e.key(ui::key::F3);
    EXPECT_EQ(Played(), (std::vector<int>{32, 31, 30}));
    // The speeds pace the steps.
    e.window->chooseMenu(cmd::SpeedFastest + 3);
    EXPECT_TRUE(e.window->isMenuItemChecked(cmd::SpeedFastest + 3));
    EXPECT_FALSE(e.window->isMenuItemChecked(cmd::SpeedFastest));
    e.key(ui::key::F3);
    // The editor still stands on 30, where the last backward run ended. At this speed a step takes
    // 250 ms, the first one included: 32 appears at 250 ms, 31 at 500 and 30 at 750.
    e.system.advance(249);
    EXPECT_EQ(e.at(), 30);
    e.system.advance(1);
    EXPECT_EQ(e.at(), 32);
    e.system.advance(500);
    EXPECT_EQ(e.at(), 30);
    e.window->click(ctl::Stop);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
}

TEST_F(Editor, AFrameAccurateEndShowsCyanInTheCutList) {
    // The frame editor chooses field 3 of key 20's GOP.
    e.system.onDialog(dlg::FrameEditor, [](ui::MemoryWindow& w) {
        w.moveSlider(fed::Slider, 3);
        w.click(fed::AddCut);
        w.click(fed::Ok);
    });
    e.moveTo(20);
    // Page Up marks the start at the current key frame and opens the frame editor, where the
    // script above chooses the field. The mark then holds both the key frame's time and the field
    // within its GOP.
    e.key(ui::key::PageUp);
    EXPECT_TRUE(e.newBoxes().empty());
    EXPECT_EQ(e.editor->startMark().pts, keys.pts[20]);
    EXPECT_EQ(e.editor->startMark().field, 3);
    EXPECT_EQ(e.text(ctl::StartFieldBox), " 3");
    // Again on the same key frame: the mark stays, and a frame editor
    // cancelled keeps its field.
    e.system.onDialog(dlg::FrameEditor, [](ui::MemoryWindow& w) { w.click(fed::Cancel); });
    e.window->click(ctl::FrameStart);
    EXPECT_EQ(e.editor->startMark().field, 3);
    // An end the frame editor leaves on the GOP boundary.
    e.moveTo(25);
    e.window->chooseMenu(cmd::FrameEnd);
    EXPECT_EQ(e.editor->endMark().pts, keys.pts[25]);
    // An end without a chosen field still marks key frame 25. The blank box here and the -1 in the
    // cut node below both stand for a cut at the GOP boundary.
    EXPECT_EQ(e.text(ctl::StopFieldBox), " ");
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    e.key(ui::key::Delete);
    const std::string text = formatCutTime(keys.pts[20]) + "   " + formatCutTime(keys.pts[25]);
    // The row is painted white across the list's 195 pixels, then cyan behind the start time
    // alone, since the end has no field. The text has to come last, or the fills would cover it.
    EXPECT_EQ(e.window->paintItem(ctl::CutList, 0),
              (std::vector<std::string>{"fill 0,0,195,16 255,255,255", "fill 0,0,88,16 0,255,255",
                                        "text 2,0 0,0,0 " + text}));
    ASSERT_EQ(e.editor->cutNodes().size(), 1u);
    EXPECT_EQ(e.editor->cutNodes()[0].startField, 3);
    EXPECT_EQ(e.editor->cutNodes()[0].endField, -1);
    // Shift+F1 and Goto GOP do nothing.
    e.key(ui::key::F1, true);
    e.window->chooseMenu(cmd::GotoGop);
    EXPECT_EQ(e.editor->state(), EditorState::Idle);
    EXPECT_TRUE(e.newBoxes().empty());
}

TEST_F(Editor, DoubleClickingACutLoadsItIntoTheMarks) {
    Mark(30, 40);
    // The first argument picks the mark, false being the end. The 7 is stored with the cut by
    // Delete and must come back into the stop field box on the double click.
    e.editor->setMarkField(false, 7);
    e.key(ui::key::Delete);
    e.moveTo(80);
    e.window->doubleClickAt(ctl::CutList, 40, 5);
    EXPECT_EQ(e.at(), 30); // left of 100 pixels: the start
    EXPECT_EQ(e.text(ctl::StartBox), Time(30));
    EXPECT_EQ(e.text(ctl::StartFieldBox), " ");
    EXPECT_EQ(e.text(ctl::StopBox), Time(40));
    EXPECT_EQ(e.text(ctl::StopFieldBox), " 7");
    EXPECT_EQ(e.editor->endMark().index, 40);
    // To the right of 100 pixels the double click goes to the end of the cut instead.
    e.window->doubleClickAt(ctl::CutList, 120, 5);
    EXPECT_EQ(e.at(), 40);
}

TEST_F(Editor, DeletingAndClearingTakeTheCutsOut) {
    Mark(10, 12);
    e.key(ui::key::Delete);
    Mark(20, 22);
    e.key(ui::key::Delete);
    int beeps = e.system.beeps();
    e.key(ui::key::Back);
    EXPECT_EQ(e.system.beeps(), beeps + 1); // nothing selected
    e.window->select(ctl::CutList, 0);
    // The command belongs to the chapters, so in cut mode it beeps and must leave the selected cut
    // alone.
    e.window->chooseMenu(cmd::DeleteChapter); // the wrong mode
    EXPECT_EQ(e.system.beeps(), beeps + 2);
    e.window->chooseMenu(cmd::DeleteCut);
    ASSERT_EQ(e.editor->cutNodes().size(), 1u);
    EXPECT_EQ(e.editor->cutNodes()[0].startPts, keys.pts[20]);
    // Ctrl+R clears the list shown and the cut nodes behind it. Both are checked, because a node
    // left over would still refuse new cuts that touch it.
    e.key('R', false, true);
    EXPECT_TRUE(e.cuts().empty());
    EXPECT_TRUE(e.editor->cutNodes().empty());
    // A cleared cut no longer stands in the way.
    Mark(20, 22);
    e.key(ui::key::Delete);
    EXPECT_EQ(e.cuts().size(), 1u);
}

TEST_F(Editor, ViewOptionsRedrawTheKeyFrameAndSizeTheWindow) {
    e.moveTo(5);
    int64_t shown = e.editor->framesShown();
    e.window->chooseMenu(cmd::ResizeQuarter);
    // The current key frame is shown once more at the new size, without a step.
    EXPECT_EQ(e.editor->framesShown(), shown + 1);
    EXPECT_EQ(e.editor->picture().width, 180);
    EXPECT_EQ(e.editor->picture().height, 120);
    // The quarter picture is 180 x 120, but the picture area does not shrink below 280 x 440. With
    // the 200 pixel column of controls the window is 480 wide, and the column starts at 280 and
    // not at the picture's edge.
    EXPECT_EQ(e.window->clientRect(), (ui::Rect{0, 0, 480, 440})); // a 280 x 440 picture area
    EXPECT_EQ(e.window->controlRect(ctl::Slider), (ui::Rect{280, 200, 475, 232}));
    EXPECT_TRUE(e.window->isMenuItemChecked(cmd::ResizeQuarter));
    EXPECT_FALSE(e.window->isMenuItemChecked(cmd::NoResize));
    e.window->chooseMenu(cmd::ResizeHalf);
    EXPECT_EQ(e.editor->picture().width, 360);
    e.window->chooseMenu(cmd::BothFields);
    EXPECT_TRUE(e.window->isMenuItemChecked(cmd::BothFields));
    EXPECT_FALSE(e.window->isMenuItemChecked(cmd::DoubleFirstField));
    e.window->chooseMenu(cmd::NoResize);
    // At full size the picture sets both measures: 720 + 200 wide and 480 high, above the minimum
    // of 440.
    EXPECT_EQ(e.window->clientRect(), (ui::Rect{0, 0, 920, 480}));
    EXPECT_EQ(e.editor->settings().both, 1);
    EXPECT_EQ(e.editor->settings().resize, 0);
    e.window->chooseMenu(cmd::ShowResolution);
    EXPECT_EQ(e.newBoxes(), (std::vector<std::string>{"Cutdesk: Resolution: 720x480"}));
}

TEST_F(Editor, SettingsPlaceTheWindowAndCheckTheMenus) {
    CutdeskSettings settings;
    settings.posX = 40, settings.posY = 60, settings.speed = 2, settings.cuts = 0, settings.both = 1, settings.resize = 1;
    // The settings are handed over before a key file is loaded, so the window's place and the menu
    // checks must already follow them. The resize shows later: the 720 wide picture loads at 360.
    EditorWindow other(settings);
    ui::MemoryWindow& w = *other.window;
    EXPECT_EQ(w.rect().left, 40);
    EXPECT_EQ(w.rect().top, 60);
    EXPECT_TRUE(w.isMenuItemChecked(cmd::SpeedFastest + 2));
    EXPECT_TRUE(w.isMenuItemChecked(cmd::WithoutCuts));
    EXPECT_FALSE(w.isMenuItemChecked(cmd::WithCuts));
    EXPECT_TRUE(w.isMenuItemChecked(cmd::BothFields));
    EXPECT_TRUE(w.isMenuItemChecked(cmd::ResizeHalf));
    ASSERT_EQ(other.editor->loadKeyFile(keys.path), 0);
    EXPECT_EQ(other.editor->picture().width, 360);
    // Moves the window without changing its size. Closing it has to put the new place into the
    // settings, while the speed keeps the value it came with.
    w.setRect({90, 70, 90 + w.rect().width(), 70 + w.rect().height()});
    w.closeBox();
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(other.editor->settings().posX, 90);
    EXPECT_EQ(other.editor->settings().posY, 70);
    EXPECT_EQ(other.editor->settings().speed, 2);
    // A speed the menu does not have checks none.
    settings.speed = 7;
    EditorWindow odd(settings);
    // The speed is an offset from SpeedFastest, and the menu's four entries cover 0 to 3.
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(odd.window->isMenuItemChecked(cmd::SpeedFastest + s));
}

TEST_F(Editor, ClosingWithUnsavedCutsAsksFirst) {
    Mark(10, 12);
    e.key(ui::key::Delete);
    // The answer is set before the key is pressed, because the question is asked and answered
    // within that key press.
    e.system.answerBox(ui::result::Cancel);
    e.key('X', false, true);
    EXPECT_FALSE(e.window->ended());
    EXPECT_EQ(e.newBoxes(),
              (std::vector<std::string>{"Cutdesk: There are unsaved changes...\r\nDo you want to save the cut file?"}));
    EXPECT_EQ(e.system.boxes().back().flags, ui::box::YesNoCancel);
    e.system.answerBox(ui::result::No);
    e.window->chooseMenu(cmd::Exit);
    EXPECT_TRUE(e.window->ended());
    // Answering No closes the window without writing the cut file.
    EXPECT_FALSE(std::filesystem::exists(DefaultCutPath(keys.path)));
}

// A plain TEST without the fixture, as the help boxes need no key file.
TEST(EditorHelp, TheShortcutBoxListsEveryKeyInGroups) {
    EditorWindow e;
    e.window->chooseMenu(cmd::Shortcuts);
    ASSERT_EQ(e.system.boxes().size(), 1u);
    const ui::RecordedBox& box = e.system.boxes()[0];
    EXPECT_EQ(box.caption, "Keyboard Short-Cuts:");
    EXPECT_EQ(box.flags, ui::box::Ok | ui::box::IconWarning | ui::box::TaskModal);
    // rfind with position 0 can match at the very beginning only, so this checks how the text
    // starts.
    EXPECT_EQ(box.text.rfind("Home\t\tMark the start of a GAE cut\nEnd\t\tMark the end of a GAE cut\nPage Up\t\t", 0), 0u);
    EXPECT_NE(box.text.find("\n\nLeft Arrow\tMove by 1 to the left\n"), std::string::npos);
    // The two escaped bytes are the UTF-8 form of the half sign: 150 seconds are 2½ minutes.
    EXPECT_NE(box.text.find("5\t\tSkip forward 150 seconds (2 \xC2\xBD minutes)\n"), std::string::npos);
    EXPECT_NE(box.text.find("Ctrl-Shift-Right\tMove by 50 to the right\n\n1\t\t"), std::string::npos);
    const std::string lastLine = "\nCtrl-S\t\tSave the current cut/chapter list\n";
    EXPECT_EQ(box.text.substr(box.text.size() - lastLine.size()), lastLine);
    // Each key's line ends in a newline, and a blank line stands between neighbouring groups,
    // which makes 6 more for 7 groups.
    EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 36 + 6); // 36 keys, 7 groups
    // The About box.
    bool shown = false;
    // The checks in this script run only if the dialog opens, so `shown` is needed to notice an
    // About command that opens nothing.
    e.system.onDialog(dlg::About, [&](ui::MemoryWindow& about) {
        shown = true;
        EXPECT_EQ(about.caption(), "About: Vexlin Cutdesk");
        EXPECT_TRUE(about.click(ui::result::Ok));
    });
    e.window->chooseMenu(cmd::About);
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace vexlin::cutdesk::testing
