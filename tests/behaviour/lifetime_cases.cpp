// Lifetimes and the fields the program windows need, on every side: a
// worker's posts and sends, a worker that outlives its window, owners and
// owned windows ending in any order, the message loop's end, combo boxes,
// text limits, Select All, appends that keep the view, Help at the right
// end of the menu bar and pictures drawn in memory.
#include <QApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/MemoryWindow.h"
#include "desktop/ui/WindowHandle.h"
#include "tests/behaviour/Side.h"
#include "tests/behaviour/Templates.h"

namespace vexlin::behaviour {

namespace {

using Lines = std::vector<std::string>;

// Settles until `done` holds, at most two seconds of the real clock.
bool SettleUntil(Side& side, const std::function<bool()>& done) {
    // The steady clock is not disturbed by changes to the system time. The limit is checked
    // between settles, so a condition that already holds returns at once without settling.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        side.settle();
        // A short sleep gives the worker threads time to get on between two looks at the
        // condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST_F(Behaviour, AWorkersPostsArriveInOrderAndItsSendReturnsTheAnswer) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Keys, &w);
    ASSERT_NE(r, nullptr);
    // The worker works through the handle alone and never touches the window pointer, which
    // belongs to this thread.
    std::shared_ptr<ui::WindowHandle> handle = w->handle();
    std::optional<intptr_t> answer;
    std::thread worker([&] {
        // All five posts return without waiting, then the send waits for its answer. Arriving last
        // in the log shows that a send does not overtake posts made before it.
        for (int i = 0; i < 5; ++i) handle->post({ui::kUserMessage, 0, 0, "line " + std::to_string(i)});
        answer = handle->send({ui::kUserMessage + 1, 42, 0, "sent"});
    });
    // This has to come before join: the send is answered only when this thread handles messages,
    // so joining first would leave both threads waiting for each other. Six is five posts and one
    // send.
    EXPECT_TRUE(SettleUntil(side, [&] { return r->count("message ") == 6; }));
    worker.join();
    EXPECT_EQ(r->lines("message "), (Lines{"message 1024 line 0", "message 1024 line 1", "message 1024 line 2",
                                            "message 1024 line 3", "message 1024 line 4", "message 1025 sent"}));
    // The recorder answers a message with its second field, here 42. The worker wrote the answer,
    // and join has made it safe to read from this thread.
    EXPECT_EQ(answer, std::optional<intptr_t>(42));
    // On the window's own thread a send is answered at once.
    EXPECT_EQ(handle->send({ui::kUserMessage + 2, 7, 0, "here"}), std::optional<intptr_t>(7));
    side.close(*w);
}

TEST_F(Behaviour, AWorkersHandleOutlivesItsWindow) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Keys, &w);
    ASSERT_NE(r, nullptr);
    std::shared_ptr<ui::WindowHandle> handle = w->handle();
    std::atomic<int> posted{0};
    std::atomic<bool> queued{false};
    // Both start with a value, so finding them empty at the end can only come from a send that
    // returned no answer.
    std::optional<intptr_t> waiting = 7, late = 7;
    std::thread sender([&] {
        // Set just before the send, as nothing can be set while it waits; the short sleep below
        // gives it time to get into the queue.
        queued = true;
        waiting = handle->send({ui::kUserMessage, 1, 0, "never answered"});
    });
    while (!queued) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // queued, not handled: nobody settles
    std::thread poster([&] {
        // The loop ends when post returns false, which happens once the window is gone. The send
        // after it then meets a closed window from the start.
        while (handle->post({ui::kUserMessage, 0, 0, "tick"})) {
            // The main thread waits for ten of these before closing, so the window ends while
            // posts are still coming in.
            ++posted;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        late = handle->send({ui::kUserMessage, 2, 0, "after"});
    });
    while (posted < 10) std::this_thread::yield();
    side.close(*w); // the workers are still at it
    // Both joins depend on the close: it must release the send that is already waiting and make
    // further posts fail, or a thread would never finish.
    sender.join();
    poster.join();
    side.settle();
    EXPECT_FALSE(waiting.has_value());
    EXPECT_FALSE(late.has_value());
    EXPECT_FALSE(handle->alive());
    EXPECT_FALSE(handle->post({ui::kUserMessage, 0, 0, "dropped"}));
}

TEST_F(Behaviour, OwnersAndOwnedWindowsEndInAnyOrder) {
    ui::WindowSystem& system = side.system();
    // The same steps run twice, once with the owner ending first and once with the owned window.
    for (bool ownerFirst : {true, false}) {
        ui::Window* owner = system.createModeless(tpl::Fields, std::make_unique<Recorder>(), nullptr);
        auto owned = std::make_unique<Recorder>();
        // The recorder goes to the window with std::move below, so a plain pointer is kept to read
        // its log while that window lives.
        Recorder* seen = owned.get();
        ui::Window* tool = system.createModeless(tpl::Resizable, std::move(owned), owner);
        ASSERT_TRUE(owner && tool);
        side.settle();
        ui::Window* first = ownerFirst ? owner : tool;
        ui::Window* second = ownerFirst ? tool : owner;
        // Taken before either window ends, because afterwards only a handle can tell whether its
        // window is still there.
        std::shared_ptr<ui::WindowHandle> firstHandle = first->handle(), secondHandle = second->handle();
        first->endDialog(0);
        side.settle();
        EXPECT_FALSE(firstHandle->alive());
        ASSERT_TRUE(secondHandle->alive());
        // The one left works on: text, state, messages.
        second->setText(ownerFirst ? id::Log : id::Title, "still here");
        // The survivor decides which field is used: Log is in the owned window's template, Title
        // in the owner's.
        EXPECT_EQ(second->text(ownerFirst ? id::Log : id::Title), "still here");
        second->setState(ui::WindowState::Minimised);
        second->setState(ui::WindowState::Normal);
        EXPECT_EQ(secondHandle->send({ui::kUserMessage, 5, 0, "ping"}), std::optional<intptr_t>(5));
        // Only in this order is the owned window still open. In the other its recorder may be gone
        // with it, and `seen` must not be read.
        if (ownerFirst) {
            EXPECT_EQ(seen->count("message 1024 ping"), 1u);
        }
        second->endDialog(0);
        side.settle();
        EXPECT_FALSE(secondHandle->alive());
    }
}

TEST_F(Behaviour, TheMessageLoopEndsOnQuitThoughAHiddenWindowStays) {
    ui::WindowSystem& system = side.system();
    struct Main : Recorder {
        intptr_t message(const ui::WindowMessage& m) override {
            // window() is used again on the next line, so ending a window must leave it and its
            // controller usable until the handler returns.
            window().endDialog(0);
            window().system().quit(static_cast<int>(m.wparam));
            return 0;
        }
    };
    ui::Window* main = system.createModeless(tpl::Fields, std::make_unique<Main>(), nullptr);
    ui::Window* output = system.createModeless(tpl::Resizable, std::make_unique<Recorder>(), main);
    output->setState(ui::WindowState::Hidden); // as a close box that only hides leaves it
    std::shared_ptr<ui::WindowHandle> handle = main->handle(), outputHandle = output->handle();
    // The handle is captured by value, so the thread holds its own share of it whatever becomes of
    // the window.
    std::thread worker([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handle->post({ui::kUserMessage, 3, 0, "close"});
    });
    // The 3 travels from the posted message through quit to the loop's result. From here on `main`
    // has ended and must not be used.
    EXPECT_EQ(system.runMessageLoop(), 3);
    worker.join();
    EXPECT_TRUE(outputHandle->alive()); // still there, hidden
    output->endDialog(0);
    side.settle();
    // The result is 0, so the earlier quit with 3 must not linger into a second run of the loop.
    EXPECT_EQ(system.runMessageLoop(), 0); // nothing left to wait for
}

TEST_F(Behaviour, ComboBoxesTextLimitsAndSelectAll) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Fields, &w);
    ASSERT_NE(r, nullptr);
    // The font list: an editable combo box filled with the installed families.
    std::vector<std::string> fonts = side.system().fontFamilies();
    ASSERT_GE(fonts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
    w->listSetLines(id::FontName, fonts);
    EXPECT_EQ(w->listCount(id::FontName), static_cast<int>(fonts.size()));
    w->setText(id::FontName, "Courier New");
    EXPECT_EQ(w->text(id::FontName), "Courier New");
    // Setting the text chooses no line, even when the list holds that very name.
    EXPECT_EQ(w->listCurrent(id::FontName), -1);
    w->listSetCurrent(id::FontName, 0);
    EXPECT_EQ(w->text(id::FontName), fonts[0]);
    // The VOB link: a drop-down list, its text the chosen line.
    w->listAdd(id::VobLink, "/dvd/a.vob");
    w->listAdd(id::VobLink, "/dvd/b.vob");
    // Adding lines to a drop-down list does not choose one, so its text stays empty until
    // listSetCurrent.
    EXPECT_EQ(w->text(id::VobLink), "");
    w->setText(id::VobLink, "/typed.vob"); // no field to type into
    EXPECT_EQ(w->text(id::VobLink), "");
    w->listSetCurrent(id::VobLink, 1);
    EXPECT_EQ(w->text(id::VobLink), "/dvd/b.vob");
    EXPECT_EQ(w->listSelection(id::VobLink), std::vector<int>{1});
    // The line before the chosen one goes, so the choice must move from 1 to 0 and stay on the
    // same text.
    w->listDelete(id::VobLink, 0);
    EXPECT_EQ(w->listText(id::VobLink, 0), "/dvd/b.vob");
    EXPECT_EQ(w->listCurrent(id::VobLink), 0); // the chosen line moved up
    w->listDelete(id::VobLink, 0);            // and went: nothing is chosen
    EXPECT_EQ(w->listCurrent(id::VobLink), -1);
    EXPECT_EQ(w->text(id::VobLink), "");
    w->listSetCurrent(id::FontName, 1);
    // This deletes the chosen line itself, as was done for the drop-down list, but here the text
    // remains because it belongs to the edit field.
    w->listDelete(id::FontName, 1);
    EXPECT_EQ(w->listCurrent(id::FontName), -1);
    EXPECT_EQ(w->text(id::FontName), fonts[1]); // an edit field keeps what it shows
    // A field of 175 characters, whatever is set or typed.
    w->setTextLimit(id::Title, 175);
    w->setText(id::Title, std::string(300, 'x'));
    // The text is cut at the limit and not refused: 300 characters go in and the first 175 stay.
    EXPECT_EQ(w->text(id::Title), std::string(175, 'x'));
    // A limit of 0 means no limit, not an empty field.
    w->setTextLimit(id::Title, 0);
    w->setText(id::Title, std::string(300, 'x'));
    EXPECT_EQ(w->text(id::Title).size(), 300u);
    // Select All on 2048 shows in one call, no notification.
    std::vector<std::string> shows;
    for (int i = 0; i < 2048; ++i) shows.push_back("Show " + std::to_string(i));
    w->listSetLines(id::Shows, shows);
    // Cleared after filling the list, so only the two listSelectAll calls can leave a command
    // line. The settle before the count lets late ones arrive.
    r->log.clear();
    w->listSelectAll(id::Shows, true);
    EXPECT_EQ(w->listSelection(id::Shows).size(), 2048u);
    w->listSelectAll(id::Shows, false);
    EXPECT_TRUE(w->listSelection(id::Shows).empty());
    side.settle();
    EXPECT_EQ(r->count("command "), 0u);
    side.close(*w);
}

TEST_F(Behaviour, AppendsToALogKeepTheViewTheUserHas) {
    VEXLIN_NEED(Needs::RealWidgets, "the in-memory edit has no view to scroll");
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Fields, &w);
    ASSERT_NE(r, nullptr);
    std::string log;
    for (int i = 0; i < 300; ++i) log += "Reading list from the server... " + std::to_string(i) + "\r\n";
    w->setText(id::FieldLog, log);
    // The cast to QtWindow holds because the test needs real widgets; the qobject_cast gives null
    // if the control is of another kind.
    auto* edit = qobject_cast<QPlainTextEdit*>(static_cast<qtui::QtWindow*>(w)->control(id::FieldLog));
    ASSERT_NE(edit, nullptr);
    QScrollBar* bar = edit->verticalScrollBar();
    // The range must be well above 20, or the position set below could not be told from the end of
    // the log.
    ASSERT_GT(bar->maximum(), 50);
    EXPECT_EQ(bar->value(), bar->maximum()); // a new log shows its end
    bar->setValue(20);                       // the user scrolls up to read
    for (int i = 0; i < 10; ++i) {
        // Asked again on every pass since the text has grown. With the same start and end,
        // replaceText inserts without removing anything.
        size_t end = w->text(id::FieldLog).size();
        w->replaceText(id::FieldLog, end, end, "Appended " + std::to_string(i) + "\r\n");
    }
    side.settle();
    EXPECT_EQ(bar->value(), 20);
    bar->setValue(bar->maximum()); // back at the end: new lines are followed
    size_t end = w->text(id::FieldLog).size();
    w->replaceText(id::FieldLog, end, end, "Ready...\r\n");
    side.settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    // QPlainTextEdit gives its lines back with "\n" alone, so the last line is "Ready..." and one
    // line break: nine characters, though "\r\n" was appended.
    EXPECT_EQ(edit->toPlainText().right(9), QString("Ready...\n"));
    side.close(*w);
}

TEST_F(Behaviour, HelpSitsAtTheRightEndOfTheMenuBar) {
    ui::Window* w;
    Recorder* r = OpenRecorder(side, tpl::Fields, &w);
    ASSERT_NE(r, nullptr);
    // A window in memory tells the flag of the menu item directly; for a real one the place on
    // screen has to be measured.
    if (auto* memory = dynamic_cast<ui::MemoryWindow*>(w)) {
        EXPECT_FALSE(memory->menuItem(id::FieldsFile)->rightJustified);
        EXPECT_TRUE(memory->menuItem(id::HelpPopup)->rightJustified);
    } else {
        QWidget* widget = static_cast<qtui::QtWindow*>(w)->widget();
        auto* bar = widget->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        // In the real window Help sits in a second menu bar, set as the corner widget of the
        // first.
        auto* right = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
        ASSERT_NE(right, nullptr);
        QRect help = right->actionGeometry(right->actions().front());
        QRect file = bar->actionGeometry(bar->actions().front());
        // Each position is mapped from its own bar to the window, since the two bars have
        // different origins. Help must end within 12 pixels of the right edge and File begin
        // within 12 of the left.
        EXPECT_GE(right->mapTo(widget, help.topRight()).x(), widget->width() - 12);
        EXPECT_LT(bar->mapTo(widget, file.topLeft()).x(), 12);
    }
    // Graying the bar by position counts the menus at the right end too:
    // Help's item cannot be chosen then.
    w->enableMenuBarPosition(1, false);
    if (auto* memory = dynamic_cast<ui::MemoryWindow*>(w)) {
        // Position 1 is Help, with File at 0. Graying the menu has to block the items inside it,
        // so About cannot be chosen until it is enabled again.
        EXPECT_FALSE(memory->chooseMenu(id::About));
        w->enableMenuBarPosition(1, true);
        EXPECT_TRUE(memory->chooseMenu(id::About));
    } else {
        EXPECT_FALSE(w->isMenuItemEnabled(id::HelpPopup));
        w->enableMenuBarPosition(1, true);
        EXPECT_TRUE(w->isMenuItemEnabled(id::HelpPopup));
    }
    side.close(*w);
}

TEST_F(Behaviour, PicturesInMemoryTakeShapesExactlyAndTextInItsFont) {
    std::unique_ptr<ui::ImageCanvas> canvas = side.system().makeCanvas(720, 480);
    canvas->fillRect({0, 0, 720, 480}, {0, 128, 128});
    // The right and bottom edges are exclusive: the frame's last pixel is 679, 84, and 680, 85
    // keeps the background. It is one pixel wide, so 36, 26 is background too.
    canvas->frameRect({35, 25, 680, 85}, {255, 255, 255});
    // Three bytes to a pixel, row by row: red and green above, blue and a dark gray below. Drawn
    // at 700, 470, the gray one lands on 701, 471.
    ui::Image frame{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}};
    canvas->drawImage(700, 470, frame);
    canvas->setFont({"Courier New", 10, false, false});
    ui::Size small = canvas->textSize("Menu Element 0");
    canvas->setFont({"Courier New", 28, true, false});
    ui::Size large = canvas->textSize("Menu Element 0");
    // From size 10 to 28 is a factor of 2.8, which leaves room for rounding while still showing
    // that textSize follows the font set last.
    EXPECT_GT(large.width, small.width * 2);
    EXPECT_GT(large.height, small.height * 2);
    ui::Image picture = canvas->image();
    // Both extents are asserted first because the lookup below reckons with a row of 720 pixels
    // and checks no bounds.
    ASSERT_EQ(picture.width, 720);
    ASSERT_EQ(picture.height, 480);
    auto at = [&](int x, int y) {
        // For 35, 25 the offset is (25 * 720 + 35) * 3 = 54105, the first of that pixel's three
        // bytes.
        const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * 720 + x) * 3];
        return ui::Rgb{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(0, 0), (ui::Rgb{0, 128, 128}));
    EXPECT_EQ(at(35, 25), (ui::Rgb{255, 255, 255}));
    EXPECT_EQ(at(679, 84), (ui::Rgb{255, 255, 255}));
    EXPECT_EQ(at(36, 26), (ui::Rgb{0, 128, 128}));
    EXPECT_EQ(at(680, 85), (ui::Rgb{0, 128, 128}));
    EXPECT_EQ(at(700, 470), (ui::Rgb{255, 0, 0}));
    EXPECT_EQ(at(701, 471), (ui::Rgb{9, 9, 9}));
}

} // namespace vexlin::behaviour
