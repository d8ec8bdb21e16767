// Input on every side: keys named by the physical key with the modifiers
// beside them, held keys and held repeat buttons, clicks and drags that
// arrive once, slider positions, radio groups, the client area below the
// menu bar, geometry and timers.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include "desktop/qtui/QtWindow.h"
#include "tests/behaviour/Side.h"
#include "tests/behaviour/Sides.h"
#include "tests/behaviour/Templates.h"

namespace vexlin::behaviour {

namespace {

using Lines = std::vector<std::string>;

// The key lines of a log.
Lines Keys(const Recorder& r) { return r.lines("key "); }
// A log without its paints (a real window repaints as the mouse goes by).
Lines Unpainted(const Recorder& r) {
    // Only the first six characters are compared, so a line shorter than that compares unequal and
    // is kept. The remaining lines stay in the order they were logged.
    Lines out;
    for (const std::string& line : r.log)
        if (line.compare(0, 6, "paint ") != 0) out.push_back(line);
    return out;
}

} // namespace

// Each chord is played against a freshly cleared log and the key lines are compared whole, so a
// missing, extra or reordered event fails the case.
TEST_F(Behaviour, KeysArriveAsThePhysicalKeyWithTheModifiersBeside) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Keys, &w);
    ASSERT_NE(r, nullptr);
    // With the focus set to 0 the key lines carry no "@id" part; in the Space test below, the
    // focused button's id follows the code.
    w->setFocus(0);
    struct Case {
        const char* chord;
        Lines seen;
    };
    // The modifiers in a line are those held once the event has happened: pressing Shift logs
    // "down 0x10 shift", releasing it logs "up 0x10" with nothing beside it. The code stays that
    // of the physical key, so shift+1 gives 0x31 as a plain 1 would. In ctrl+shift+Left the keys
    // come up in reverse order, which is why the release of 0x10 still shows ctrl.
    const Case cases[] = {
        {"shift+1", {"key down 0x10 shift", "key down 0x31 shift", "key up 0x31 shift", "key up 0x10"}},
        {"shift+3", {"key down 0x10 shift", "key down 0x33 shift", "key up 0x33 shift", "key up 0x10"}},
        {"shift+equal", {"key down 0x10 shift", "key down 0xBB shift", "key up 0xBB shift", "key up 0x10"}},
        {"ctrl+shift+Left",
         {"key down 0x11 ctrl", "key down 0x10 shift ctrl", "key down 0x25 shift ctrl", "key up 0x25 shift ctrl",
          "key up 0x10 ctrl", "key up 0x11"}},
        {"Alt_L", {"key down 0x12 alt", "key up 0x12"}},
        {"Super_L", {"key down 0x5B", "key up 0x5B"}},
        {"Caps_Lock", {"key down 0x14", "key up 0x14"}},
        {"Num_Lock", {"key down 0x90", "key up 0x90"}},
        {"Pause", {"key down 0x13", "key up 0x13"}},
        {"F8", {"key down 0x77", "key up 0x77"}},
        {"7", {"key down 0x37", "key up 0x37"}},
        {"minus", {"key down 0xBD", "key up 0xBD"}},
    };
    for (const Case& c : cases) {
        // Without this the lines of the earlier chords would still be in the log and every case
        // after the first would fail.
        r->log.clear();
        side.key(*w, c.chord);
        EXPECT_EQ(Keys(*r), c.seen) << c.chord;
    }
    // Caps Lock and Num Lock back as they were.
    side.key(*w, "Caps_Lock");
    side.key(*w, "Num_Lock");
    side.close(*w);
}

// The count allowed for the repeats follows from the hold of 1000 ms: the first comes at 660 ms
// and the others every 40 ms, at 700, 740 and so on up to 980, which makes 9. The press and
// release lines are taken off the total before comparing.
TEST_F(TimedBehaviour, AHeldKeyIsOnePressItsRepeatsAndOneRelease) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Keys, &w);
    ASSERT_NE(r, nullptr);
    w->setFocus(0);
    side.holdKey(*w, "Right", 1000);
    Lines keys = Keys(*r);
    // At least a press and a release must be there, or front() and back() would be the same line,
    // or would be read from an empty vector.
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys.front(), "key down 0x27");
    EXPECT_EQ(keys.back(), "key up 0x27");
    // Everything between the first and the last line must be a repeat. With exactly two lines the
    // loop body does not run.
    for (size_t i = 1; i + 1 < keys.size(); ++i) EXPECT_EQ(keys[i], "key down 0x27 repeat") << i;
    // The first repeat after 660 ms, then 25 a second: 9 in a second.
    EXPECT_NEAR(static_cast<int>(keys.size()) - 2, 9, 2);
    side.close(*w);
}

namespace {
// The frame steppers of the editors: a step at once, one after 500 ms, then
// one every 25 ms until the button comes up.
struct Stepper {
    int steps = 0;
    // -1 means the event has not been seen; the test asserts that pressedAt is at least 0 before
    // it works out the hold.
    int64_t pressedAt = -1, releasedAt = -1;
    // The callbacks keep `this` and references to the recorder and the side, so the stepper has to
    // stay in place for as long as the recorder may still call them.
    void attach(Recorder& r, Side& side) {
        r.onCommand = [this, &r, &side](int id, int code) {
            if (id != id::StepOn) return;
            if (code == ui::notify::Pressed) {
                pressedAt = side.now();
                ++steps;
                // Timer 1 is the wait before repeating and timer 2 the repeating itself. The first
                // step has already been counted, at the press.
                r.window().setTimer(1, 500);
            } else if (code == ui::notify::Released) {
                releasedAt = side.now();
                // The button may come up during the wait or during the repeats, so both timers are
                // stopped; one left running would go on counting steps after the release.
                r.window().killTimer(1);
                r.window().killTimer(2);
            }
        };
        r.onTimer = [this, &r](int timerId) {
            // A tick of either timer is a step, including the tick that ends the wait.
            ++steps;
            if (timerId == 1) {
                // A timer keeps ticking until it is killed, so the wait has to be stopped as the
                // 25 ms timer starts, or extra steps would come every 500 ms.
                r.window().killTimer(1);
                r.window().setTimer(2, 25);
            }
        };
    }
    // What the steps must be for a hold this long.
    static int StepsFor(int64_t held) { return held < 500 ? 1 : 2 + static_cast<int>((held - 500) / 25); }
};
} // namespace

TEST_F(TimedBehaviour, AHeldRepeatButtonStepsAtTheControllersRate) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    Stepper stepper;
    stepper.attach(*r, side);
    side.holdButton(*w, id::StepOn, 2000);
    ASSERT_GE(stepper.pressedAt, 0);
    ASSERT_GE(stepper.releasedAt, stepper.pressedAt);
    // The hold is measured between the two commands as the controller received them, so the
    // expected steps follow the time that really passed and not the 2000 ms asked for.
    int64_t held = stepper.releasedAt - stepper.pressedAt;
    EXPECT_NEAR(held, 2000, 150);
    // A hold of exactly 2000 ms gives 2 + 1500 / 25 = 62 steps: one at the press, one at 500 ms
    // and 60 repeats. One step either way is allowed for a tick close to the release.
    EXPECT_NEAR(stepper.steps, Stepper::StepsFor(held), 1) << "held " << held << " ms";
    // The repeats are the controller's own timers, so however long the hold, the button sends one
    // pressed and one released. It sends no clicked at all.
    EXPECT_EQ(r->count("command 102 pressed"), 1u);
    EXPECT_EQ(r->count("command 102 released"), 1u);
    EXPECT_EQ(r->count("command 102 clicked"), 0u);
    // A short click is one step.
    stepper.steps = 0;
    // The stepper is still attached. The release has to arrive before the 500 ms timer ticks, so
    // the press alone counts.
    side.click(*w, id::StepOn);
    EXPECT_EQ(stepper.steps, 1);
    side.close(*w);
}

TEST_F(Behaviour, SpaceWorksTheFocusedButton) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    w->setFocus(id::StepOn);
    side.settle();
    side.key(*w, "space");
    // A repeat button reports the press and the release as separate commands, each after its key
    // line. The whole log is compared, so moving the focus must log nothing but paints.
    EXPECT_EQ(Unpainted(*r), (Lines{"key down 0x20 @102", "command 102 pressed", "key up 0x20 @102",
                                    "command 102 released"}));
    r->log.clear();
    w->setFocus(id::Plain);
    side.settle();
    side.key(*w, "space");
    // A plain button sends a single command, and only after the key has come up.
    EXPECT_EQ(Unpainted(*r), (Lines{"key down 0x20 @103", "key up 0x20 @103", "command 103 clicked"}));
    side.close(*w);
}

TEST_F(Behaviour, APictureHearsAClickAndADragOnceEach) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    side.click(*w, id::Picture);
    // Mouse positions are counted from the control's own top left corner, so half its width and
    // height, rounded down, is the point a click is expected to hit.
    ui::Rect picture = w->controlRect(id::Picture);
    std::string centre = std::to_string(picture.width() / 2) + "," + std::to_string(picture.height() / 2);
    EXPECT_EQ(r->lines("mouse"), (Lines{"mouse down " + centre + " @100 held", "mouse up " + centre + " @100"}));
    r->log.clear();
    // The first point is the press and each further one a move, while the release repeats the last
    // point: four points make five lines. "held" tells that the button is down, so it is missing
    // from the release.
    side.drag(*w, id::Picture, {{10, 10}, {20, 15}, {30, 20}, {40, 25}});
    EXPECT_EQ(r->lines("mouse"), (Lines{"mouse down 10,10 @100 held", "mouse move 20,15 @100 held",
                                        "mouse move 30,20 @100 held", "mouse move 40,25 @100 held",
                                        "mouse up 40,25 @100"}));
    side.close(*w);
}

TEST_F(Behaviour, DoubleClicksReachEveryControl) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    side.doubleClick(*w, id::Picture, {12, 14});
    // The second press arrives as dblclick in place of a second down, and each press has its own
    // up.
    EXPECT_EQ(r->lines("mouse"), (Lines{"mouse down 12,14 @100 held", "mouse up 12,14 @100",
                                        "mouse dblclick 12,14 @100 held", "mouse up 12,14 @100"}));
    r->log.clear();
    side.doubleClick(*w, id::Plain, {10, 8});
    // A button treats the second press like the first, so two quick clicks are two commands and
    // none is lost to the double click.
    EXPECT_EQ(Unpainted(*r), (Lines{"mouse down 10,8 @103 held", "mouse up 10,8 @103", "command 103 clicked",
                             "mouse dblclick 10,8 @103 held", "mouse up 10,8 @103", "command 103 clicked"}));
    w->listSetLines(id::List, {"first", "second", "third"});
    // Cleared after the list is filled, so that only what the double click causes is compared.
    r->log.clear();
    side.doubleClick(*w, id::List, {20, 5});
    EXPECT_EQ(r->lines("command"), (Lines{"command 121 selchange", "command 121 dblclick"}));
    EXPECT_EQ(r->count("mouse dblclick 20,5 @121"), 1u);
    EXPECT_EQ(w->listCurrent(id::List), 0);
    side.close(*w);
}

TEST_F(Behaviour, ASliderTellsEachNewPositionOnce) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    std::vector<int> told;
    // The position is read back inside the callback, so the slider must already hold the new value
    // when it sends the command.
    r->onCommand = [&](int id, int code) {
        if (id == id::Slider && code == ui::notify::SliderMoved) told.push_back(w->sliderPosition(id::Slider));
    };
    w->sliderSetRange(id::Slider, 0, 50);
    w->sliderSetPosition(id::Slider, 5);
    w->sliderSetRange(id::Slider, 10, 50); // clamps the position to 10: the controller's own doing, not told
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(w->sliderPosition(id::Slider), 10);
    side.dragSlider(*w, id::Slider, {20, 30, 40});
    // The three targets differ, so at least three positions must be told. A side that passes
    // through positions in between may tell more.
    ASSERT_GE(told.size(), 3u);
    // Only neighbours are compared: a position may come back later, but must not be told twice in
    // a row.
    for (size_t i = 1; i < told.size(); ++i) EXPECT_NE(told[i], told[i - 1]) << "position told twice";
    EXPECT_EQ(told.back(), w->sliderPosition(id::Slider));
    EXPECT_NEAR(told.back(), 40, 1);
    // The log covers the whole test, so this also shows that setting the range and the position
    // logged no slider command.
    EXPECT_EQ(r->count("command 120 slider"), told.size());
    side.close(*w);
}

TEST_F(Behaviour, RadioGroupsFollowTheTemplate) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    auto checked = [&] {
        std::string on;
        // The order of the ids fixes the digits: two for CutList and ChapList, three for Left,
        // Center and Right, two for One and Two. "1010010" is therefore CutList, Left and One
        // checked.
        for (int id : {id::CutList, id::ChapList, id::Left, id::Center, id::Right, id::One, id::Two})
            on += w->isChecked(id) ? '1' : '0';
        return on;
    };
    EXPECT_EQ(checked(), "1010010");
    side.click(*w, id::Center); // a group of its own, right after the first
    EXPECT_EQ(checked(), "1001010");
    side.click(*w, id::ChapList);
    // Only the first two digits change, from 10 to 01. The other two groups must keep their
    // choice.
    EXPECT_EQ(checked(), "0101010");
    side.click(*w, id::Two); // after a label
    EXPECT_EQ(checked(), "0101001");
    w->setChecked(id::Right, true); // the controller's check clears the others of the group
    EXPECT_EQ(checked(), "0100101");
    w->setChecked(id::Right, false); // and may leave none checked
    EXPECT_EQ(checked(), "0100001");
    // Three clicks give three commands. The two setChecked calls add none, so a controller can set
    // its buttons without hearing from itself.
    EXPECT_EQ(r->lines("command"), (Lines{"command 113 clicked", "command 111 clicked", "command 116 clicked"}));
    side.close(*w);
}

TEST_F(Behaviour, ControllersPlaceControlsAndSizeTheClientArea) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Controls, &w);
    ASSERT_NE(r, nullptr);
    // Nothing moved or sized as the window was made and shown.
    EXPECT_EQ(r->count("move"), 0u);
    EXPECT_EQ(r->count("size"), 0u);
    ui::Rect client = w->clientRect();
    EXPECT_EQ(client.left, 0);
    EXPECT_GT(client.width(), 300);
    w->setControlRect(id::Edit, {480, 20, 675, 40});
    EXPECT_EQ(w->controlRect(id::Edit), (ui::Rect{480, 20, 675, 40}));
    w->setClientSize(680, 440); // a fixed-size window, sized by its controller
    side.settle();
    EXPECT_EQ(w->clientRect(), (ui::Rect{0, 0, 680, 440}));
    EXPECT_EQ(r->lines("size"), (Lines{"size 680 440"}));
    // Taken after the resize, so the move below shifts all four edges of the final rectangle and
    // leaves the extents alone.
    ui::Rect before = w->rect();
    w->setRect({before.left + 40, before.top + 30, before.right + 40, before.bottom + 30});
    side.settle();
    EXPECT_EQ(w->rect().left, before.left + 40);
    EXPECT_EQ(w->rect().top, before.top + 30);
    // The client rectangle starts at 0, 0 wherever the window stands, so a move does not show in
    // it.
    EXPECT_EQ(w->clientRect(), (ui::Rect{0, 0, 680, 440}));
    EXPECT_EQ(r->count("move"), 1u);
    // Still the single size from setClientSize; moving a window without changing its extents must
    // not report another.
    EXPECT_EQ(r->count("size"), 1u);
    side.close(*w);
}

TEST_F(Behaviour, AStretchingEditFollowsTheResizedWindow) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Resizable, &w);
    ASSERT_NE(r, nullptr);
    // The server output window's rule: sizing stretches the edit over the client area.
    r->onSize = [&](int width, int height) { w->setControlRect(id::Log, {0, 0, width, height}); };
    // The new size reaches onSize, which lays the edit over the client area; the test never places
    // the edit itself.
    w->setClientSize(400, 200);
    side.settle();
    EXPECT_EQ(w->clientRect(), (ui::Rect{0, 0, 400, 200}));
    EXPECT_EQ(w->controlRect(id::Log), (ui::Rect{0, 0, 400, 200}));
    // Placing a control from within onSize must not count as another sizing of the window, or the
    // handler would set itself off again.
    EXPECT_EQ(r->lines("size"), (Lines{"size 400 200"}));
    side.close(*w);
}

TEST_F(Behaviour, TheClientAreaBeginsBelowTheMenuBar) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Menu, &w);
    ASSERT_NE(r, nullptr);
    // The order of the fills matters: the small square goes on top of the full background. It
    // covers 0 to 3 both ways, so a probe at 1, 1 meets the square and one at 10, 10 the
    // background.
    r->onPaint = [](int, ui::Canvas& canvas) {
        canvas.fillRect({0, 0, canvas.width(), canvas.height()}, {0, 0, 200});
        canvas.fillRect({0, 0, 4, 4}, {200, 0, 0}); // the client area's top left
    };
    // The window was opened before this painter was set, so it has to be asked for a new paint.
    w->invalidate(0);
    side.settle();
    ui::Rect client = w->clientRect();
    Lines paints = r->lines("paint 0");
    ASSERT_FALSE(paints.empty());
    // More than one paint may have come, so the last one counts. Its canvas must have the extents
    // of the client area, without the menu bar.
    EXPECT_EQ(paints.back(), "paint 0 " + std::to_string(client.width()) + "x" + std::to_string(client.height()));
    r->log.clear();
    side.click(*w, 0);
    std::string centre = std::to_string(client.width() / 2) + "," + std::to_string(client.height() / 2);
    // A click on 0 lands in the middle of the client area, and its lines name no control. The
    // height is the client area's, so a position that included the menu bar would be too low.
    EXPECT_EQ(r->lines("mouse"), (Lines{"mouse down " + centre + " held", "mouse up " + centre}));
    if (side.has(Needs::RealWidgets)) {
        // What the screen shows: the painted corner right below the menu bar, none of it under it.
        auto& qt = static_cast<qtui::QtWindow&>(*w);
        QWidget* area = qt.clientArea();
        // The picture takes in the whole widget with its menu bar, so points of the client area
        // must be mapped to the outer widget before a pixel is looked up.
        QImage shot = qt.widget()->grab().toImage();
        QPoint corner = area->mapTo(qt.widget(), QPoint(1, 1));
        EXPECT_GT(corner.y(), 10) << "a menu bar above the client area";
        EXPECT_EQ(shot.pixelColor(corner), QColor(200, 0, 0));
        EXPECT_EQ(shot.pixelColor(area->mapTo(qt.widget(), QPoint(10, 10))), QColor(0, 0, 200));
    }
    side.close(*w);
}

TEST_F(TimedBehaviour, TimersRunAtTheirIntervals) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Keys, &w);
    ASSERT_NE(r, nullptr);
    w->setTimer(7, 100);
    // Ticks are due at 100, 200 and so on up to 1000 ms. The extra 50 ms keep the tenth away from
    // the end of the wait.
    side.wait(1050);
    w->killTimer(7);
    // A timer that survived killTimer would add about three ticks here and push the count out of
    // range.
    side.wait(300);
    int ticks = static_cast<int>(r->count("timer 7"));
    // Real timers may slip by one tick; elsewhere the count has to be exact.
    if (side.has(Needs::RealWidgets)) EXPECT_NEAR(ticks, 10, 1);
    else EXPECT_EQ(ticks, 10);
    side.close(*w);
}


TEST_F(Behaviour, TheWindowManagersMovesAndSizesAreToldOnceEach) {
    VEXLIN_NEED(Needs::WindowManager, "moves and sizes by a window manager");
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Resizable, &w);
    ASSERT_NE(r, nullptr);
    // xdotool takes the native window id as decimal text. The cast relies on the need stated above
    // being met only by real Qt windows.
    std::string window = std::to_string(static_cast<qtui::QtWindow&>(*w).widget()->winId());
    // With --sync xdotool waits for the move to take effect, so the window has to go on handling
    // its events while the command runs.
    EXPECT_EQ(RunWhilePumping({"xdotool", "windowmove", "--sync", window, "120", "90"}, true), 0);
    side.settle();
    // Compared with the window's own rectangle and not with 120, 90, because a window manager's
    // frame may shift the position.
    ASSERT_EQ(r->lines("move"), (std::vector<std::string>{"move " + std::to_string(w->rect().left) + " " +
                                                          std::to_string(w->rect().top)}));
    EXPECT_EQ(RunWhilePumping({"xdotool", "windowsize", "--sync", window, "500", "300"}, true), 0);
    side.settle();
    EXPECT_EQ(r->lines("size"), (std::vector<std::string>{"size 500 300"}));
    EXPECT_EQ(w->clientRect(), (ui::Rect{0, 0, 500, 300}));
    // Sizing from outside must not be reported as a second move.
    EXPECT_EQ(r->count("move"), 1u);
    side.close(*w);
}

} // namespace vexlin::behaviour
