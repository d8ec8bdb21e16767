// The window layer's in-memory windows: templates become controls, sorted
// lists, scripted modal dialogs that nest, posts and sends from a worker,
// timers on the fake clock, modeless windows that follow their owner.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "desktop/ui/ListOrder.h"
#include "desktop/ui/MemoryWindow.h"
#include "desktop/ui/WindowHandle.h"

using namespace vexlin::ui;

namespace {

// Builds the dialogs most tests here share: 10 has six controls, 11 a lone OK button, and 12 none
// at all. Tests refer to controls by these ids and rely on their style flags, so a change here
// shifts expectations in several places.
ResourceTable Table() {
    ResourceTable t;
    DialogTemplate outer{10, "Outer", "MS Sans Serif", 8, 200, 100, 0, 0, {}};
    outer.controls = {
        {100, ControlKind::ListBox, "", style::Sorted, 5, 5, 100, 80},
        {101, ControlKind::ListBox, "", style::MultipleSel, 110, 5, 80, 80},
        {102, ControlKind::Edit, "start", style::DigitsOnly, 5, 88, 50, 12},
        {1, ControlKind::DefaultButton, "OK", 0, 60, 88, 40, 12},
        {103, ControlKind::Button, "Nested", style::Disabled, 110, 88, 40, 12},
        {104, ControlKind::Slider, "", 0, 5, 90, 40, 12},
    };
    t.add(outer);
    DialogTemplate inner{11, "Inner", "MS Sans Serif", 8, 100, 50, 0, 0, {}};
    inner.controls = {{1, ControlKind::Button, "OK", 0, 5, 5, 40, 12}};
    t.add(inner);
    t.add(DialogTemplate{12, "Tool", "MS Sans Serif", 8, 50, 50, 0, 0, {}});
    return t;
}

// Records what reaches it; OK ends with 1, button 103 opens dialog 11.
struct Recorder : dlgController {
    std::vector<std::string> seen;
    // Stays at -100 until button 103 has run dialog 11, so comparing it with result::Ok fails if
    // the nested dialog never ran.
    int innerResult = -100;
    void command(int id, int code) override {
        // Recording comes before acting, so the list holds commands in arrival order, including
        // the click that ends the dialog.
        seen.push_back("command " + std::to_string(id) + " " + std::to_string(code));
        if (id == 1 && code == notify::Clicked) window().endDialog(result::Ok);
        if (id == 103) {
            Recorder inner;
            // The inner recorder can live on the stack because runModal returns once the nested
            // dialog has ended. Its own list is dropped with it; the result is what survives.
            innerResult = window().system().runModal(11, inner, &window());
        }
    }
    intptr_t message(const WindowMessage& m) override {
        seen.push_back("message " + std::to_string(m.message) + " " + m.text);
        // The reply depends on the input, so a sender can tell that its own message was handled:
        // 21 comes back as 42, 5 as 10.
        return m.wparam * 2;
    }
    void timer(int id) override { seen.push_back("timer " + std::to_string(id)); }
    void stateChanged(WindowState state) override {
        // A state other than Minimised is logged as "normal", Hidden included, so this list cannot
        // show that a window was hidden.
        seen.push_back(state == WindowState::Minimised ? "minimised" : "normal");
    }
};

} // namespace

TEST(WindowLayer, DialogUnitsFollowTheFontsAverageCharacter) {
    // A horizontal unit is a quarter of the average character width and a vertical unit an eighth
    // of the character height. With 6 by 13 pixels, a width of 100 gives 100 * 6 / 4 = 150 and a y
    // of 8 gives 8 * 13 / 8 = 13.
    DialogUnits units{6, 13};
    PixelRect r = units.toPixels(7, 8, 100, 14);
    EXPECT_EQ(r.x, 11); // 7 * 6 / 4 = 10.5, rounded
    EXPECT_EQ(r.y, 13);
    EXPECT_EQ(r.width, 150);
    EXPECT_EQ(r.height, 23); // 14 * 13 / 8 = 22.75
    EXPECT_EQ(AverageCharWidth(312), 6); // 52 letters of 6 pixels
}

TEST(WindowLayer, SortedListOrderIgnoresCaseAndKeepsEqualLinesInArrival) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    Recorder controller;
    // The script runs while dialog 10 is open, so its expectations are checked during the runModal
    // call at the end of the test and not here.
    system.onDialog(10, [](MemoryWindow& w) {
        for (const char* line : {"b.ty", "A.TY", "a.ty", "..", "Zed", "\xc3\xa9t\xc3\xa9"}) w.listAdd(100, line);
        // "A.TY" precedes "a.ty" because it was added first and the two are equal without case.
        // Plain byte order would put "Zed" before "a.ty"; here it follows "b.ty". The accented
        // line sorts after the ASCII ones.
        EXPECT_EQ(w.lines(100), (std::vector<std::string>{"..", "A.TY", "a.ty", "b.ty", "Zed", "\xc3\xa9t\xc3\xa9"}));
        EXPECT_EQ(w.listFindPrefix(100, "a.T", 0), 1);
        EXPECT_EQ(w.listFindPrefix(100, "a.T", 2), 2);
        EXPECT_EQ(w.listFindPrefix(100, "q", 0), -1);
        // Batch filling sorts the same way as single adds.
        w.listSetLines(100, {"b.ty", "A.TY", "a.ty", "..", "Zed"});
        EXPECT_EQ(w.lines(100), (std::vector<std::string>{"..", "A.TY", "a.ty", "b.ty", "Zed"}));
        // An unsorted list keeps its order; selection follows deletes.
        w.listSetLines(101, {"x", "y", "z"});
        EXPECT_TRUE(w.select(101, 0));
        EXPECT_TRUE(w.select(101, 2));
        // Removing "y" moves "z" from index 2 to 1. The selection moves with the line, so {0, 2}
        // becomes {0, 1}.
        w.listDelete(101, 1);
        EXPECT_EQ(w.listSelection(101), (std::vector<int>{0, 1}));
        // Two lines are left, so index 5 is out of range and select reports false.
        EXPECT_FALSE(w.select(101, 5));
    });
    system.runModal(10, controller, nullptr);
}

TEST(WindowLayer, UserActionsReachTheControllerOnlyThroughUsableControls) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    Recorder controller;
    system.onDialog(10, [&](MemoryWindow& w) {
        // The digits-only style filters typing but not the template's initial text, which is why
        // "start" is still there.
        EXPECT_EQ(w.text(102), "start");
        // Typing replaces the old text, drops the "a", and still counts as done, with a single
        // change command for the whole string.
        EXPECT_TRUE(w.type(102, "12a3"));
        EXPECT_EQ(w.text(102), "123"); // digits only
        EXPECT_FALSE(w.click(103));    // disabled in the template
        EXPECT_FALSE(w.click(999));
        EXPECT_TRUE(w.moveSlider(104, 500)); // clamped to the range
        EXPECT_EQ(w.sliderPosition(104), 100);
        // The key goes to edit box 102, yet the command that arrives carries id 1.
        // Recorder::command then ends the dialog with result::Ok.
        EXPECT_TRUE(w.pressKey(key::Return, 102)); // Enter presses the default button
    });
    EXPECT_EQ(system.runModal(10, controller, nullptr), result::Ok);
    // The refused clicks on 103 and 999 leave no entry. What remains is one command from typing,
    // one from the slider and one from the default button, in the order of the actions.
    EXPECT_EQ(controller.seen, (std::vector<std::string>{"command 102 768", "command 104 4096", "command 1 0"}));
    EXPECT_EQ(system.runModal(99, controller, nullptr), -1); // no such template
}

TEST(WindowLayer, ModalDialogsNestEachWithItsOwnResult) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    Recorder controller;
    system.onDialog(10, [](MemoryWindow& w) {
        // The template disables button 103, and click would return false without this.
        w.enable(103, true);
        // The click runs Recorder::command inside this call, which opens dialog 11 and returns
        // after it has ended. Closing the outer dialog on the next line therefore comes after the
        // inner result is stored.
        EXPECT_TRUE(w.click(103));
        w.closeBox();
    });
    // This script must be registered before dialog 10 runs, because dialog 11 opens from within
    // dialog 10's script.
    system.onDialog(11, [](MemoryWindow& w) {
        // The owner is the window Recorder::command passed to runModal, so the nested dialog sees
        // dialog 10.
        EXPECT_EQ(w.owner()->dialogId(), 10);
        w.click(1);
    });
    // The inner OK does not leak outwards: the outer dialog was ended by its close box and reports
    // Cancel.
    EXPECT_EQ(system.runModal(10, controller, nullptr), result::Cancel);
    EXPECT_EQ(controller.innerResult, result::Ok);
    EXPECT_EQ(system.opened(), (std::vector<int>{10, 11}));
}

TEST(WindowLayer, WorkersPostAndSendToTheWindowsThread) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    auto owned = std::make_unique<Recorder>();
    // The raw pointer is taken before ownership moves into createModeless. It may be used only
    // while the window still holds its controller.
    Recorder* controller = owned.get();
    Window* window = system.createModeless(12, std::move(owned), nullptr);
    ASSERT_NE(window, nullptr);
    intptr_t answer = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) window->post({kUserMessage, i, 0, "line " + std::to_string(i)});
        // send blocks the worker until the window's thread has handled the message, so this thread
        // has to pump before it joins. Joining first would leave both waiting.
        answer = window->send({kUserMessage + 1, 21, 0, "sent"});
    });
    // Nothing reaches the controller until the window's thread handles it.
    EXPECT_TRUE(system.pumpUntil([&] { return controller->seen.size() == 4; }, 5000));
    // The fourth entry is recorded before the reply gets back to the worker, so the pump can end
    // while answer is still unset. Joining first also makes reading this plain variable free of a
    // data race.
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(controller->seen.front(), "message 1024 line 0");
    // The send was issued after three posts from the same thread and arrives after them, so it
    // does not overtake queued messages.
    EXPECT_EQ(controller->seen.back(), "message 1025 sent");
}

TEST(WindowLayer, TimersFireOnTheFakeClockInDueOrder) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    auto owned = std::make_unique<Recorder>();
    Recorder* controller = owned.get();
    Window* window = system.createModeless(12, std::move(owned), nullptr);
    window->setTimer(1, 500);
    window->setTimer(2, 200);
    // Timer 2 is due at 200 and 400 and repeats without being set again. Timer 1 is first due at
    // 500 and stays silent.
    system.advance(450);
    EXPECT_EQ(controller->seen, (std::vector<std::string>{"timer 2", "timer 2"}));
    window->killTimer(2);
    // The clock goes from 450 to 1050, which passes timer 1's due times 500 and 1000. Timer 2
    // would have been due at 600, 800 and 1000 had it not been killed.
    system.advance(600);
    EXPECT_EQ(controller->seen, (std::vector<std::string>{"timer 2", "timer 2", "timer 1", "timer 1"}));
    EXPECT_EQ(system.now(), 1050);
}

TEST(WindowLayer, ModelessWindowsFollowTheirOwnersMinimiseAndRestore) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    Window* owner = system.createModeless(12, std::make_unique<Recorder>(), nullptr);
    auto follower = std::make_unique<Recorder>();
    Recorder* seen = follower.get();
    Window* tool = system.createModeless(12, std::move(follower), owner);
    Window* hidden = system.createModeless(12, std::make_unique<Recorder>(), owner);
    // Hidden before the owner is minimised, so the test can show that neither minimising nor
    // restoring the owner brings it back.
    hidden->setState(WindowState::Hidden);
    owner->setState(WindowState::Minimised);
    EXPECT_EQ(tool->state(), WindowState::Minimised);
    EXPECT_EQ(hidden->state(), WindowState::Hidden); // a hidden window stays hidden
    owner->setState(WindowState::Normal);
    EXPECT_EQ(tool->state(), WindowState::Normal);
    // The follower's controller is told of the changes its owner caused, once for each.
    EXPECT_EQ(seen->seen, (std::vector<std::string>{"minimised", "normal"}));
    tool->endDialog(0);
    // Three windows were created and one ended. No pump runs in between, so an ended window leaves
    // this list at once, before it is freed.
    EXPECT_EQ(system.modeless().size(), 2u);
}

TEST(WindowLayer, ControllersPaintPicturesAndOwnerDrawnLines) {
    ResourceTable table;
    DialogTemplate d{20, "Editor", "MS Sans Serif", 8, 200, 100, 0, 0, {}};
    d.controls = {{1, ControlKind::ListBox, "", style::OwnerDraw | style::Sorted, 0, 0, 100, 80},
                  {2, ControlKind::Picture, "", 0, 100, 0, 100, 80}};
    table.add(d);
    struct Painter : dlgController {
        void paint(int id, Canvas& canvas) override {
            // Two pixels in one row, three bytes each: red, then green.
            Image frame{2, 1, {255, 0, 0, 0, 255, 0}};
            canvas.drawImage(0, 0, frame);
            canvas.frameRect({0, 0, canvas.width(), canvas.height()}, {0, 0, 0});
            (void)id;
        }
        void drawItem(int id, int index, Canvas& canvas, bool selected) override {
            if (index == 0) canvas.fillRect({0, 0, 88, canvas.height()}, {0, 255, 255});
            canvas.drawText(2, 0, window().listText(id, index), selected ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
        }
    };
    MemoryWindowSystem system(table);
    Painter controller;
    system.onDialog(20, [](MemoryWindow& w) {
        // Added out of order on purpose: the sorted list puts "00:00:10.000" at index 0, so this
        // line ends up at index 1, the one selected below.
        w.listAdd(1, "00:01:00.000   00:02:00.000");
        w.listAdd(1, "00:00:10.000   00:00:20.000");
        w.select(1, 1);
        EXPECT_EQ(w.paintItem(1, 0), (std::vector<std::string>{"fill 0,0,88,16 0,255,255",
                                                               "text 2,0 0,0,0 00:00:10.000   00:00:20.000"}));
        EXPECT_EQ(w.paintItem(1, 1), (std::vector<std::string>{"text 2,0 255,255,255 00:01:00.000   00:02:00.000"}));
        w.invalidate(2);
        // The picture's 100 by 80 dialog units become 100 * 6 / 4 = 150 by 80 * 13 / 8 = 130
        // pixels, which is the canvas size paint sees.
        EXPECT_EQ(w.lastPaint(2), (std::vector<std::string>{"image 0,0 2x1", "frame 0,0,150,130 0,0,0"}));
    });
    system.runModal(20, controller, nullptr);
}

TEST(WindowLayer, AWorkersHandleOutlivesItsWindow) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    auto owned = std::make_unique<Recorder>();
    Recorder* controller = owned.get();
    Window* window = system.createModeless(12, std::move(owned), nullptr);
    std::shared_ptr<WindowHandle> handle = window->handle();
    // A worker that posts until the window is gone, then sends once more.
    std::atomic<int> posted{0};
    // Starts with a value, so finding it empty later proves that the failed send stored its
    // result. The same trick is used in the next test.
    std::optional<intptr_t> lastSend = 7;
    std::thread worker([&] {
        // post returning false is the loop's only way out. If it kept succeeding after the window
        // ended, the join below would never return.
        while (handle->post({kUserMessage, 0, 0, "tick"})) {
            ++posted;
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a progress report's pace
        }
        lastSend = handle->send({kUserMessage + 1, 21, 0, "after"});
    });
    // Waiting for three handled ticks makes sure the window ends while the worker is in the middle
    // of posting.
    EXPECT_TRUE(system.pumpUntil([&] { return controller->seen.size() >= 3; }, 5000));
    window->endDialog(0);
    // The join comes before the pump, so posting must already fail once endDialog was called, not
    // just after the window is freed. The controller pointer is not used from here on.
    worker.join();
    system.pump(); // frees the window
    EXPECT_FALSE(handle->alive());
    EXPECT_FALSE(lastSend.has_value());
    EXPECT_FALSE(handle->post({kUserMessage, 0, 0, "late"}));
    EXPECT_GE(posted.load(), 3);
}

TEST(WindowLayer, ASendWaitingWhenItsWindowEndsFails) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    Window* window = system.createModeless(12, std::make_unique<Recorder>(), nullptr);
    std::shared_ptr<WindowHandle> handle = window->handle();
    std::optional<intptr_t> answer = 7;
    std::atomic<bool> sending{false};
    std::thread worker([&] {
        // Set just before the send, as the worker cannot signal from inside a blocked call. The
        // main thread therefore also sleeps a little after seeing it.
        sending = true;
        answer = handle->send({kUserMessage, 5, 0, ""});
    });
    while (!sending) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the send is queued, nobody pumps
    // The message is never handled; had it been, the answer would be 5 * 2 = 10. The waiting
    // worker is released with an empty result instead of staying blocked.
    window->endDialog(0);
    system.pump();
    worker.join();
    EXPECT_FALSE(answer.has_value());
    // On the window's own thread a send is handled at once.
    Window* other = system.createModeless(12, std::make_unique<Recorder>(), nullptr);
    // No pump runs here. Waiting for one would block the very thread that has to do the pumping.
    EXPECT_EQ(other->handle()->send({kUserMessage, 5, 0, ""}), std::optional<intptr_t>(10));
}

TEST(WindowLayer, OwnersAndOwnedWindowsEndInAnyOrder) {
    ResourceTable table = Table();
    // Both orders run the same steps on a fresh system, so nothing carries over between them.
    for (bool ownerFirst : {true, false}) {
        MemoryWindowSystem system(table);
        auto* owner = static_cast<MemoryWindow*>(system.createModeless(12, std::make_unique<Recorder>(), nullptr));
        auto* tool = static_cast<MemoryWindow*>(system.createModeless(12, std::make_unique<Recorder>(), owner));
        MemoryWindow* first = ownerFirst ? owner : tool;
        MemoryWindow* second = ownerFirst ? tool : owner;
        first->endDialog(0);
        system.pump();
        // Ending one window does not end the other, whichever of the two is the owner.
        ASSERT_EQ(system.modeless(), std::vector<MemoryWindow*>{second});
        if (ownerFirst) {
            // The link to the owner is cleared when the owner goes, so the remaining window holds
            // no dangling pointer.
            EXPECT_EQ(tool->owner(), nullptr);
        }
        second->setState(WindowState::Minimised); // still usable
        system.messageBox(second, "still here", "Vexlin", box::Ok);
        second->endDialog(0);
        system.pump();
        EXPECT_TRUE(system.modeless().empty());
    }
    // The system going first takes both, the owner first.
    MemoryWindowSystem system(table);
    Window* owner = system.createModeless(12, std::make_unique<Recorder>(), nullptr);
    // Nothing is asserted after this. The check is that destroying the system at the end of the
    // scope copes with two open, linked windows.
    system.createModeless(12, std::make_unique<Recorder>(), owner);
}

TEST(WindowLayer, TheMessageLoopEndsOnQuitThoughAHiddenWindowStays) {
    ResourceTable table = Table();
    MemoryWindowSystem system(table);
    struct Main : Recorder {
        intptr_t message(const WindowMessage& m) override {
            // The window ends itself from within its own handler and is still used on the next
            // line, so it must not be freed before the handler returns.
            window().endDialog(0);
            window().system().quit(static_cast<int>(m.wparam));
            return 0;
        }
    };
    Window* main = system.createModeless(12, std::make_unique<Main>(), nullptr);
    Window* server = system.createModeless(12, std::make_unique<Recorder>(), main);
    server->setState(WindowState::Hidden);
    std::shared_ptr<WindowHandle> handle = main->handle();
    // The handle is captured by value, so the worker keeps its own share of it and needs no
    // pointer to the window.
    std::thread worker([handle] { handle->post({kUserMessage, 3, 0, "close"}); });
    // The 3 travels from the posted wparam through quit to the loop's return value.
    EXPECT_EQ(system.runMessageLoop(), 3);
    worker.join();
    EXPECT_EQ(system.modeless().size(), 1u); // the hidden window is still there
    // With no window left the loop has nothing to wait for.
    system.modeless().front()->endDialog(0);
    // Returns 0, so the earlier quit code of 3 does not linger into a second run.
    EXPECT_EQ(system.runMessageLoop(), 0);
}

namespace {
// Dialog 30 pairs an editable combo box with a drop-down list, and adds an edit box and a
// multi-line selection list, so the same calls can be compared across kinds.
ResourceTable ControlsTable() {
    ResourceTable t;
    DialogTemplate d{30, "Controls", "MS Sans Serif", 8, 300, 200, 0, 0, {}};
    d.controls = {
        {1, ControlKind::ComboBox, "typed", 0, 5, 5, 100, 60},
        {2, ControlKind::ComboBox, "", style::DropDownList, 5, 20, 100, 60},
        {3, ControlKind::Edit, "", 0, 5, 35, 100, 12},
        {4, ControlKind::ListBox, "", style::ExtendedSel, 5, 50, 100, 100},
    };
    t.add(d);
    return t;
}
// Records commands as "id:code" and does nothing else; unlike Recorder it never ends the dialog.
struct Commands : dlgController {
    std::vector<std::string> seen;
    void command(int id, int code) override { seen.push_back(std::to_string(id) + ":" + std::to_string(code)); }
};
} // namespace

TEST(WindowLayer, ComboBoxesTextLimitsAndSelectingEveryLine) {
    ResourceTable table = ControlsTable();
    MemoryWindowSystem system(table);
    Commands controller;
    system.onDialog(30, [](MemoryWindow& w) {
        // An editable combo box keeps its typed text until a line is chosen.
        w.listSetLines(1, {"Courier New", "Liberation Sans"});
        EXPECT_EQ(w.text(1), "typed");
        EXPECT_TRUE(w.select(1, 1));
        EXPECT_EQ(w.text(1), "Liberation Sans");
        EXPECT_EQ(w.listCurrent(1), 1);
        EXPECT_TRUE(w.type(1, "Other"));
        EXPECT_EQ(w.text(1), "Other");
        // A drop-down list is only its lines.
        w.listAdd(2, "a.vob");
        w.listAdd(2, "b.vob");
        EXPECT_EQ(w.text(2), "");
        EXPECT_FALSE(w.type(2, "c.vob"));
        w.listSetCurrent(2, 0);
        EXPECT_EQ(w.text(2), "a.vob");
        EXPECT_EQ(w.listFindPrefix(2, "B", 0), 1);
        // Limits cut what is typed and what is set, in characters.
        w.setTextLimit(3, 3);
        // Text that is too long is cut, not refused, so type still returns true.
        EXPECT_TRUE(w.type(3, "12345"));
        EXPECT_EQ(w.text(3), "123");
        // Four characters in six bytes. Keeping three characters leaves five bytes; a limit
        // counted in bytes would have kept just the first two characters.
        w.setText(3, "\xc3\xa9t\xc3\xa9s");
        EXPECT_EQ(w.text(3), "\xc3\xa9t\xc3\xa9");
        // Every line at once.
        std::vector<std::string> lines(2048, "show");
        w.listSetLines(4, lines);
        w.listSelectAll(4, true);
        EXPECT_EQ(w.listSelection(4).size(), 2048u);
        w.listSelectAll(4, false);
        EXPECT_TRUE(w.listSelection(4).empty());
    });
    system.runModal(30, controller, nullptr);
    // Choosing a line in combo box 1 and typing into it and the edit box send commands.
    // listSetCurrent, setText and the refused typing send none, so control 2 does not appear.
    EXPECT_EQ(controller.seen, (std::vector<std::string>{"1:1", "1:768", "3:768"}));
}

TEST(WindowLayer, PicturesInMemoryFontsAndTheBusyCursor) {
    ResourceTable table = ControlsTable();
    MemoryWindowSystem system(table);
    std::unique_ptr<ImageCanvas> canvas = system.makeCanvas(6, 4);
    canvas->fillRect({0, 0, 6, 4}, {0, 128, 128});
    // Right and bottom are exclusive: the frame covers columns 1 to 4 and rows 1 to 3. Pixel (4,
    // 3) is therefore its last corner, and (2, 2) lies inside and keeps the fill colour.
    canvas->frameRect({1, 1, 5, 4}, {255, 255, 255});
    canvas->setFont({"Courier New", 20, true, false});
    // Four letters at half the font height of 20 give 4 * 10 = 40 pixels.
    EXPECT_EQ(canvas->textSize("Menu"), (Size{40, 20}));
    canvas->drawText({0, 0, 6, 4}, "Title", {255, 255, 255}, textflag::Centre | textflag::WordWrap);
    Image picture = canvas->image();
    // Stops the test if the buffer is not 72 bytes, because the lookup below indexes it without a
    // check.
    ASSERT_EQ(picture.rgb.size(), 6u * 4 * 3);
    auto pixel = [&](int x, int y) {
        // Rows follow one another from the top, six pixels of three bytes each: pixel (2, 2)
        // starts at (2 * 6 + 2) * 3 = 42.
        const uint8_t* p = &picture.rgb[(y * 6 + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(pixel(0, 0), (Rgb{0, 128, 128}));
    EXPECT_EQ(pixel(1, 1), (Rgb{255, 255, 255}));
    EXPECT_EQ(pixel(2, 2), (Rgb{0, 128, 128}));
    EXPECT_EQ(pixel(4, 3), (Rgb{255, 255, 255}));
    auto* memory = dynamic_cast<MemoryImageCanvas*>(canvas.get());
    ASSERT_NE(memory, nullptr);
    // The 9 is Centre and WordWrap combined, so both flags reached the canvas.
    EXPECT_EQ(memory->calls().back(), "text in 0,0,6,4 255,255,255 flags 9 Title");
    EXPECT_FALSE(system.fontFamilies().empty());
    system.setBusyCursor(true);
    EXPECT_TRUE(system.busyCursor());
    system.setBusyCursor(false);
    EXPECT_FALSE(system.busyCursor());
}

TEST(WindowLayer, AMenuMarkedRightJustifiedAndThoseAfterItSitAtTheRight) {
    ResourceTable table;
    // The 41 names the menu, and must match the id of the MenuTemplate added below.
    DialogTemplate d{40, "Main", "MS Sans Serif", 8, 200, 100, 41, 0, {}};
    table.add(d);
    MenuTemplate m{41, {}};
    m.items = {{100, "&File", menu::Popup, {{1, "E&xit", 0, {}}}},
               {101, "&Help", menu::Popup | menu::RightJustify, {{2, "&About", 0, {}}}}};
    table.add(m);
    MemoryWindowSystem system(table);
    auto* w = static_cast<MemoryWindow*>(system.createModeless(40, std::make_unique<Commands>(), nullptr));
    EXPECT_FALSE(w->menuItem(100)->rightJustified);
    EXPECT_TRUE(w->menuItem(101)->rightJustified);
    // Command 2 sits inside the right-justified popup, so its position does not keep its entries
    // from being chosen.
    EXPECT_TRUE(w->chooseMenu(2));
}
