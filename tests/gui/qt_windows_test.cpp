// The real Qt windows on the offscreen platform: every control of every
// template is there with its id, kind, text, place and state, in the
// template's font; clicks, double-clicks and keys on real widgets reach the
// controllers; a worker's posts and sends arrive on the window's thread.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QScrollBar>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/WindowHandle.h"
#include "tests/app/TempDir.h"

using namespace vexlin;
using namespace vexlin::app;
using qtui::QtWindow;

namespace {

// Works the Qt windows from inside, with no user present: a shown hook runs once a modal window is
// up, inspects or operates its widgets, and ends it so that the call that opened it returns.
// Modeless windows go through processEvents or runMessageLoop instead, because posts and sends
// from worker threads are handled only when the window's thread runs its events. Workers that may
// outlive a window hold its WindowHandle, not the window. One QApplication, made in main, serves
// all the tests; Plain is the controller for windows whose replies do not matter.
struct Plain : ui::dlgController {};

std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }

// The widget's kind and text as the template names them.
std::pair<ui::ControlKind, std::string> KindAndText(QWidget* w) {
    using K = ui::ControlKind;
    // A default button differs from a plain one only by a property, so it is told apart here and
    // not by its class.
    if (auto* b = qobject_cast<QPushButton*>(w)) return {b->isDefault() ? K::DefaultButton : K::Button, Bytes(b->text())};
    if (auto* r = qobject_cast<QRadioButton*>(w)) return {K::RadioButton, Bytes(r->text())};
    if (auto* c = qobject_cast<QCheckBox*>(w)) return {K::CheckBox, Bytes(c->text())};
    if (auto* l = qobject_cast<QLabel*>(w)) return {K::Label, Bytes(l->text())};
    if (auto* e = qobject_cast<QLineEdit*>(w)) return {K::Edit, Bytes(e->text())};
    // A multi-line edit is another Qt class but the same template kind as the single-line one
    // above.
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return {K::Edit, Bytes(e->toPlainText())};
    if (qobject_cast<QListWidget*>(w)) return {K::ListBox, ""};
    if (qobject_cast<QSlider*>(w)) return {K::Slider, ""};
    if (auto* c = qobject_cast<QComboBox*>(w)) return {K::ComboBox, Bytes(c->currentText())};
    if (auto* g = qobject_cast<QGroupBox*>(w)) return {K::GroupBox, Bytes(g->title())};
    // A widget of no known class counts as a picture, so one built with a wrong class shows up as
    // a mismatch of kind wherever the template asks for something else.
    return {K::Picture, ""};
}

class QtWindows : public ::testing::Test {
protected:
    QtWindows() : system(DesktopResources()) {}
    qtui::QtWindowSystem system;
};

} // namespace

TEST_F(QtWindows, EveryTemplateBuildsEveryControlAsDeclared) {
    for (const ui::DialogTemplate& source : DesktopResources().dialogs()) {
        Plain controller;
        // The checks live in the hook, so a hook that never ran would pass silently without this
        // flag.
        bool checked = false;
        system.setShownHook([&](QtWindow& w) {
            checked = true;
            EXPECT_EQ(Bytes(w.widget()->windowTitle()), source.caption);
            QString family = QFontInfo(w.widget()->font()).family();
            // QFontInfo tells the font really in use, not the one asked for, so this checks the
            // replacement: Liberation Mono for Courier New, Liberation Sans for the rest.
            EXPECT_EQ(Bytes(family), source.fontName == "Courier New" ? "Liberation Mono" : "Liberation Sans");
            ui::DialogUnits units = w.units();
            EXPECT_GE(units.charWidth, 4);
            EXPECT_GE(units.charHeight, 10);
            for (size_t i = 0; i < source.controls.size(); ++i) {
                const ui::ControlTemplate& t = source.controls[i];
                QWidget* widget = w.controlAt(i);
                ASSERT_NE(widget, nullptr);
                // Controls without an id cannot be looked up by one and are reached only by their
                // index.
                if (t.id != ui::kNoId) {
                    EXPECT_EQ(w.control(t.id), widget);
                }
                auto [kind, text] = KindAndText(widget);
                EXPECT_EQ(kind, t.kind) << source.id << " control " << t.id;
                EXPECT_EQ(text, t.text) << source.id << " control " << t.id;
                EXPECT_EQ(widget->isEnabled(), !(t.style & ui::style::Disabled)) << t.id;
                // Templates place controls in dialog units, which depend on the window's font, so
                // the expected pixels come from this window's own units.
                ui::PixelRect r = units.toPixels(t.x, t.y, t.width, t.height);
                EXPECT_EQ(widget->geometry(), QRect(r.x, r.y, r.width, r.height)) << source.id << " " << t.id;
                if (auto* list = qobject_cast<QListWidget*>(widget)) {
                    // ExtendedSel is tested first, so it wins if a template sets both bits.
                    auto expected = (t.style & ui::style::ExtendedSel)   ? QAbstractItemView::ExtendedSelection
                                    : (t.style & ui::style::MultipleSel) ? QAbstractItemView::MultiSelection
                                                                         : QAbstractItemView::SingleSelection;
                    EXPECT_EQ(list->selectionMode(), expected) << t.id;
                }
                if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                    EXPECT_EQ(line->isReadOnly(), bool(t.style & ui::style::ReadOnly)) << t.id;
                }
            }
            // This menu has commands of its own. Any other template with a menu is checked against
            // the second set.
            if (source.menuId == dlg::MakeMenuMenu) {
                EXPECT_EQ(w.menuItemText(menucmd::LoadMenu), "&Load Menu");
                EXPECT_TRUE(w.isMenuItemChecked(menucmd::DoMenu));
                EXPECT_FALSE(w.isMenuItemEnabled(menucmd::DoMenu));
                EXPECT_FALSE(w.isMenuItemEnabled(menucmd::OptionsPopup));
            } else if (source.menuId) {
                EXPECT_EQ(w.menuItemText(40001), "&Get Selected (1..n)");
                EXPECT_TRUE(w.isMenuItemChecked(cmd::TyStreamMode));
                EXPECT_FALSE(w.isMenuItemEnabled(cmd::Transcode[1]));
                w.appendMenuItem(cmd::NetworkingPopup, cmd::FirstAddress, "10.0.0.5");
                // The text of an item that is not there is empty, so the same call proves both the
                // adding and, below, the removal.
                EXPECT_EQ(w.menuItemText(cmd::FirstAddress), "10.0.0.5");
                w.removeMenuItem(cmd::FirstAddress);
                EXPECT_EQ(w.menuItemText(cmd::FirstAddress), "");
            }
            // runModal returns only after the window ends, so the loop could not reach the next
            // template without this.
            w.endDialog(0);
        });
        system.runModal(source.id, controller, nullptr);
        EXPECT_TRUE(checked) << source.id;
    }
}

TEST_F(QtWindows, RealButtonsListsAndKeysReachTheControllers) {
    TempDir dir;
    dir.write("b show.ty", "");
    dir.write("a show.TY+", "");
    dir.write("sub/c.ty", "");
    std::string start = dir.path() + "/";
    system.setShownHook([&](QtWindow& w) {
        auto* dirs = qobject_cast<QListWidget*>(w.control(ctl::DirList));
        auto* files = qobject_cast<QListWidget*>(w.control(ctl::FileList));
        ASSERT_TRUE(dirs && files);
        // The extension matches in either case, .TY+ counts too, and sub/c.ty is not listed from
        // here.
        ASSERT_EQ(files->count(), 2);
        EXPECT_EQ(Bytes(files->item(0)->text()), "a show.TY+");
        files->item(1)->setSelected(true);
        qobject_cast<QPushButton*>(w.control(ctl::Add))->click();
        // Into "sub" with a double-click, back with Backspace in the list.
        ASSERT_EQ(Bytes(dirs->item(1)->text()), "sub");
        dirs->setCurrentRow(1); // the first click of the double-click
        // Qt's signal is emitted directly in place of simulated mouse events. A real double-click
        // would have made the row current first, hence the line before.
        emit dirs->itemDoubleClicked(dirs->item(1));
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): " + start + "sub/");
        files->item(0)->setSelected(true);
        // A double-click on a file adds it without the Add button; the result below contains
        // sub/c.ty.
        emit files->itemDoubleClicked(files->item(0));
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the caption can be checked at once.
        QApplication::sendEvent(dirs, &back);
        EXPECT_EQ(w.caption(), "Pick Files to Split (.TY Files): " + start);
        // Ends the window and makes pick_files return the files added so far.
        qobject_cast<QPushButton*>(w.control(ctl::Process))->click();
    });
    // The call blocks until its window ends, so the hook that does the clicking has to be set
    // first. Files come back in the order they were added, from both directories.
    EXPECT_EQ(pick_files(system, nullptr, start, "Split (.TY Files)", TyStreamExtensions()),
              (std::vector<std::string>{start + "b show.ty", start + "sub/c.ty"}));

    system.setShownHook([](QtWindow& w) {
        auto* edit = qobject_cast<QLineEdit*>(w.control(ctl::Entry));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(Bytes(edit->text()), "0");
        EXPECT_FALSE(edit->validator() == nullptr); // digits only
        edit->setText("42");
        qobject_cast<QPushButton*>(w.control(ui::result::Ok))->click();
    });
    EXPECT_EQ(enter_integer(system, nullptr), 42);

    // Closing the window gives -1, a value that the digits-only entry cannot produce.
    system.setShownHook([](QtWindow& w) { w.widget()->close(); }); // the close box is Cancel
    EXPECT_EQ(enter_integer(system, nullptr), -1);
}

TEST_F(QtWindows, WorkersPostAndSendToARealWindow) {
    ui::Window* status = show_status(system, nullptr);
    ASSERT_NE(status, nullptr);
    auto* list = qobject_cast<QListWidget*>(static_cast<QtWindow*>(status)->control(ctl::StatusList));
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) status->post({statusmsg::AddLine, 0, 0, "line " + std::to_string(i)});
        status->send({statusmsg::RemoveFirst, 0, 0, ""}); // returns once handled
    });
    for (int spin = 0; spin < 5000 && list->count() != 49; ++spin) QApplication::processEvents(QEventLoop::AllEvents, 1);
    worker.join();
    ASSERT_EQ(list->count(), 49);
    EXPECT_EQ(Bytes(list->item(0)->text()), "line 1");
    status->endDialog(0);
    QApplication::processEvents();
    EXPECT_TRUE(system.modeless().empty());
}

TEST_F(QtWindows, AWorkerPostingAndSendingOutlivesTheWindow) {
    ui::Window* status = show_status(system, nullptr);
    ASSERT_NE(status, nullptr);
    // Taken while the window lives and shared with the worker, so it stays valid after the window
    // has gone.
    std::shared_ptr<ui::WindowHandle> handle = status->handle();
    std::atomic<int> posted{0};
    // Starts with a value, so finding it empty at the end shows that the send itself answered so.
    std::optional<intptr_t> lastSend = 7;
    std::thread worker([&] {
        // post returns false once the window has gone, and that is the worker's only signal to
        // stop.
        while (handle->post({statusmsg::AddLine, 0, 0, "line"})) {
            ++posted;
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // a progress report's pace
        }
        lastSend = handle->send({statusmsg::Nothing, 0, 0, ""});
    });
    auto* list = qobject_cast<QListWidget*>(static_cast<QtWindow*>(status)->control(ctl::StatusList));
    // Waits for 20 lines, so the window ends in the middle of the stream and not before it began.
    // The count of spins keeps a broken window from hanging the test.
    for (int spin = 0; spin < 5000 && list->count() < 20; ++spin) QApplication::processEvents(QEventLoop::AllEvents, 1);
    status->endDialog(0); // the worker is still posting
    // Lets the ending take effect before the join. The worker stops only when a post fails, so the
    // join would wait for as long as the window accepted posts.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    worker.join();
    EXPECT_TRUE(system.modeless().empty());
    // A send to a window that has gone comes back without a value; it does not wait for an answer
    // that cannot come.
    EXPECT_FALSE(lastSend.has_value());
    EXPECT_FALSE(handle->post({statusmsg::AddLine, 0, 0, "late"}));
    EXPECT_GE(posted.load(), 20);
}

TEST_F(QtWindows, ASendQueuedForAWindowThatGoesFails) {
    ui::Window* status = show_status(system, nullptr);
    std::shared_ptr<ui::WindowHandle> handle = status->handle();
    std::atomic<bool> sending{false};
    std::optional<intptr_t> answer = 7;
    std::thread worker([&] {
        // Set just before the call, so it shows only that the worker is about to send. The sleep
        // below gives it time to get into the queue.
        sending = true;
        answer = handle->send({statusmsg::Nothing, 0, 0, ""});
    });
    while (!sending) std::this_thread::yield();
    // This thread runs no events between the send and endDialog, so the message cannot be handled
    // in the meantime.
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // queued, not yet handled
    status->endDialog(0);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The worker sits inside send, so this returns only if the window's end releases it.
    worker.join();
    EXPECT_FALSE(answer.has_value());
}

TEST_F(QtWindows, AnOwnerThatEndsBeforeItsModelessWindowLeavesItWorking) {
    // Ends the two windows in both orders, since the owned window has to work alone and the owner
    // has to get over losing it.
    for (bool ownerFirst : {true, false}) {
        ui::Window* main = system.createModeless(dlg::Main, std::make_unique<Plain>(), nullptr);
        ui::Window* server = system.createModeless(dlg::ServerOutput, std::make_unique<Plain>(), main);
        ASSERT_TRUE(main && server);
        QApplication::processEvents();
        ui::Window* first = ownerFirst ? main : server;
        ui::Window* second = ownerFirst ? server : main;
        first->endDialog(0);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        ASSERT_EQ(system.modeless().size(), 1u);
        auto* left = static_cast<QtWindow*>(second);
        if (ownerFirst) {
            // The remaining window forgets its owner and does not keep a pointer to one that has
            // gone.
            EXPECT_EQ(left->owner(), nullptr);
            EXPECT_TRUE(left->widget()->isVisible());
        }
        // Text and state changes after the owner's end would show any link to it that was left
        // behind.
        left->setText(ctl::ServerText, "still here\r\n");
        left->setState(ui::WindowState::Minimised);
        left->setState(ui::WindowState::Normal);
        second->endDialog(0);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        EXPECT_TRUE(system.modeless().empty());
    }
    // Both still open when the system goes: the owner goes first.
    qtui::QtWindowSystem other(DesktopResources());
    ui::Window* main = other.createModeless(dlg::Main, std::make_unique<Plain>(), nullptr);
    // Neither window is ended: the test closes with both open, and the destructor of other has to
    // deal with them.
    other.createModeless(dlg::ServerOutput, std::make_unique<Plain>(), main);
}

TEST_F(QtWindows, TheMessageLoopEndsOnQuitThoughAHiddenWindowStays) {
    struct Main : ui::dlgController {
        intptr_t message(const ui::WindowMessage& m) override {
            // The window is used again on the next line, so it must not be destroyed inside
            // endDialog, only marked as ended.
            window().endDialog(0);
            window().system().quit(static_cast<int>(m.wparam));
            return 0;
        }
    };
    ui::Window* main = system.createModeless(dlg::Main, std::make_unique<Main>(), nullptr);
    ui::Window* server = system.createModeless(dlg::ServerOutput, std::make_unique<Plain>(), main);
    // A hidden window still counts as open. Without the quit the loop would go on waiting for it.
    server->setState(ui::WindowState::Hidden); // as its close box leaves it
    std::shared_ptr<ui::WindowHandle> handle = main->handle();
    // The handle is captured by value, so the thread has its own share of it. The short sleep lets
    // the message loop start before the post arrives.
    std::thread worker([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handle->post({ui::kUserMessage, 3, 0, ""});
    });
    // The 3 posted as wparam goes through Main::message to quit and comes back as the loop's
    // result.
    EXPECT_EQ(system.runMessageLoop(), 3);
    worker.join();
    ASSERT_EQ(system.modeless().size(), 1u);
    // The last window ending ends the loop too.
    QTimer::singleShot(10, [server] { server->endDialog(0); });
    EXPECT_EQ(system.runMessageLoop(), 0);
    EXPECT_TRUE(system.modeless().empty());
}

// A program's end: the loop quits and the window system goes while a
// worker still posts to the status window; the worker learns it from its
// handle and ends.
TEST(QtProgram, EndsWhileAWorkerIsStillPosting) {
    // The handle, the counter and the thread are declared outside the block, so they outlive the
    // window system that it destroys.
    std::shared_ptr<ui::WindowHandle> handle;
    std::atomic<int> posted{0};
    std::thread worker;
    {
        qtui::QtWindowSystem system(DesktopResources());
        ui::Window* status = show_status(system, nullptr);
        handle = status->handle();
        // posted is shared by reference, but the handle is copied, so the worker and this thread
        // do not share one pointer object.
        worker = std::thread([&posted, handle] {
            while (handle->post({statusmsg::AddLine, 0, 0, "line"})) {
                ++posted;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        // Only the loop is told to quit. The status window is never ended, so taking the system
        // apart has to tell its handle.
        QTimer::singleShot(50, [&system] { system.quit(0); });
        EXPECT_EQ(system.runMessageLoop(), 0);
    }
    // Joined only after the system has gone: before that, posts would still succeed and the worker
    // would not stop.
    worker.join();
    EXPECT_GT(posted.load(), 0);
    EXPECT_FALSE(handle->alive());
}

TEST_F(QtWindows, PreviewIsPaintedByItsPainterAndAnyKeyClosesIt) {
    bool seen = false;
    system.setShownHook([&](QtWindow& w) {
        seen = true;
        QWidget* widget = w.widget();
        EXPECT_EQ(widget->geometry(), QRect(0, 0, 720, 480));
        EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(widget->windowFlags() & Qt::FramelessWindowHint);
        // Grabbing makes the widget paint itself into a pixmap, so the painter's output can be
        // read pixel by pixel.
        QImage picture = widget->grab().toImage();
        EXPECT_EQ(picture.pixelColor(100, 100), QColor(10, 20, 30));
        EXPECT_EQ(picture.pixelColor(1, 1), QColor(200, 0, 0)); // the RGB buffer drawn at the origin
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
        QApplication::sendEvent(widget, &key);
        EXPECT_TRUE(w.ended());
    });
    show_preview(system, nullptr, [](ui::Canvas& canvas) {
        canvas.fillRect({0, 0, canvas.width(), canvas.height()}, {10, 20, 30});
        // 4 by 4 pixels of three bytes make 48. The loop below sets each pixel's first byte,
        // giving the (200, 0, 0) checked above at (1, 1), while (100, 100) lies outside the image
        // and keeps the fill colour.
        ui::Image corner{4, 4, std::vector<uint8_t>(48, 0)};
        for (size_t i = 0; i < corner.rgb.size(); i += 3) corner.rgb[i] = 200;
        canvas.drawImage(0, 0, corner);
    });
    EXPECT_TRUE(seen);
}

namespace {
// A small dialog made for the test, with editable and list-only combo boxes, a single-line and a
// multi-line edit and a list that allows many selections.
ui::ResourceTable ControlsTable() {
    ui::ResourceTable t;
    ui::DialogTemplate d{30, "Controls", "MS Sans Serif", 8, 300, 200, 0, 0, {}};
    d.controls = {
        {1, ui::ControlKind::ComboBox, "typed", 0, 5, 5, 100, 60},
        {2, ui::ControlKind::ComboBox, "", ui::style::DropDownList, 5, 20, 100, 60},
        {3, ui::ControlKind::Edit, "", 0, 5, 35, 100, 12},
        {4, ui::ControlKind::ListBox, "", ui::style::ExtendedSel, 5, 50, 100, 60},
        {5, ui::ControlKind::Edit, "", ui::style::MultiLine | ui::style::ReadOnly | ui::style::VScroll, 110, 5, 180, 60},
    };
    t.add(d);
    return t;
}
// Writes each command down as "id:code", so the test can check both what was reported and that
// nothing else was.
struct Commands : ui::dlgController {
    std::vector<std::string> seen;
    void command(int id, int code) override { seen.push_back(std::to_string(id) + ":" + std::to_string(code)); }
};
} // namespace

TEST(QtControls, ComboBoxesLimitsSelectAllAndAppendsThatKeepTheView) {
    ui::ResourceTable table = ControlsTable();
    qtui::QtWindowSystem system(table);
    Commands controller;
    system.setShownHook([](QtWindow& w) {
        auto* fonts = qobject_cast<QComboBox*>(w.control(1));
        auto* vobs = qobject_cast<QComboBox*>(w.control(2));
        ASSERT_TRUE(fonts && vobs);
        EXPECT_TRUE(fonts->isEditable());
        EXPECT_FALSE(vobs->isEditable());
        // New lines do not disturb what was typed into an editable box.
        w.listSetLines(1, {"Courier New", "Liberation Sans"});
        EXPECT_EQ(w.text(1), "typed");
        fonts->setCurrentIndex(1);
        // Setting the index from code does not emit activated in Qt, so the test emits it to stand
        // for the user.
        emit fonts->activated(1); // what a user's choice sends
        EXPECT_EQ(w.text(1), "Liberation Sans");
        w.listAdd(2, "a.vob");
        w.listAdd(2, "b.vob");
        // A plain QComboBox selects its first item when it gets one. Here nothing is selected
        // until asked for.
        EXPECT_EQ(w.listCurrent(2), -1);
        w.listSetCurrent(2, 1);
        EXPECT_EQ(w.text(2), "b.vob");
        // Limits.
        w.setTextLimit(3, 3);
        // The limit applies to text set by the program too, not just to typing: only 123 is left.
        w.setText(3, "12345");
        EXPECT_EQ(w.text(3), "123");
        EXPECT_EQ(qobject_cast<QLineEdit*>(w.control(3))->maxLength(), 3);
        // Every line at once.
        w.listSetLines(4, std::vector<std::string>(2048, "show"));
        w.listSelectAll(4, true);
        EXPECT_EQ(w.listSelection(4).size(), 2048u);
        w.listSelectAll(4, false);
        EXPECT_TRUE(w.listSelection(4).empty());
        // A log scrolled up by its user stays where it is; one at its end follows.
        std::string log;
        // Far more lines than the control can show, so the scroll bar has room to stand in the
        // middle.
        for (int i = 0; i < 200; ++i) log += "line " + std::to_string(i) + "\r\n";
        w.setText(5, log);
        QScrollBar* bar = qobject_cast<QPlainTextEdit*>(w.control(5))->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 10);
        bar->setValue(3);
        size_t end = w.text(5).size();
        // Replacing an empty range at the end is an append.
        w.replaceText(5, end, end, "appended\r\n");
        EXPECT_EQ(bar->value(), 3);
        bar->setValue(bar->maximum());
        // Taken anew, because the append before it made the text longer.
        end = w.text(5).size();
        w.replaceText(5, end, end, "one more\r\n");
        EXPECT_EQ(bar->value(), bar->maximum());
        // The text is 1910 characters long here, so a range ending at 5001 runs past it. Both
        // replaceText and erase stop at the end, which leaves just the first character.
        w.replaceText(5, 1, 5001, ""); // the log's trim, from the second character
        EXPECT_EQ(w.text(5), (log + "appended\r\none more\r\n").erase(1, 5000));
        // Texts keep \r\n as two characters while the widget holds one line break, so the \r is
        // taken out before comparing.
        EXPECT_EQ(Bytes(qobject_cast<QPlainTextEdit*>(w.control(5))->toPlainText()),
                  QString::fromStdString(w.text(5)).remove('\r').toStdString());
        w.endDialog(0);
    });
    system.runModal(30, controller, nullptr);
    // The user's choice is the only command reported: the changes made through w send none.
    EXPECT_EQ(controller.seen, (std::vector<std::string>{"1:1"}));
}

TEST_F(QtWindows, HelpSitsAtTheRightEndOfTheMenuBar) {
    ui::Window* main = system.createModeless(dlg::Main, std::make_unique<Plain>(), nullptr);
    auto* window = static_cast<QtWindow*>(main);
    QApplication::processEvents();
    EXPECT_FALSE(window->widget()->grab().isNull()); // it paints
    auto* bar = window->widget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    // Help sits in a second menu bar, placed as the corner widget of the first.
    QMenuBar* right = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_NE(right, nullptr);
    ASSERT_EQ(right->actions().size(), 1);
    EXPECT_EQ(Bytes(right->actions().front()->text()), "&Help");
    QRect help = right->actionGeometry(right->actions().front());
    // The item's rectangle is relative to the inner bar, so it is mapped to the window before
    // being compared with the window's width.
    int helpRight = right->mapTo(window->widget(), help.topRight()).x();
    EXPECT_GE(helpRight, window->widget()->width() - 12);
    // Five menus are at positions 0 to 4, so position 5 below means Help although it is in the
    // other bar.
    EXPECT_EQ(bar->actions().size(), 5);
    // Graying by position counts the right end too.
    main->enableMenuBarPosition(5, false);
    EXPECT_FALSE(right->actions().front()->isEnabled());
    main->endDialog(0);
}

TEST_F(QtWindows, PicturesInMemoryDrawTextInAFontAndMeasureIt) {
    std::unique_ptr<ui::ImageCanvas> canvas = system.makeCanvas(720, 480);
    canvas->fillRect({0, 0, 720, 480}, {0, 128, 128});
    canvas->setFont({"Courier New", 10, false, false});
    ui::Size small = canvas->textSize("Menu Element 0");
    canvas->setFont({"Courier New", 28, true, true});
    ui::Size large = canvas->textSize("Menu Element 0");
    // The size grows 2.8 times, from 10 to 28. Asking for more than double leaves room for
    // rounding and for the bold or slanted shape.
    EXPECT_GT(large.width, small.width * 2);
    EXPECT_GT(large.height, small.height * 2);
    // Centred in its cell; a title too long for its cell stays inside it.
    ui::Rect cell{100, 100, 300, 140};
    // The cell is 200 wide with its middle at x = 200. The checks below expect ink between 170 and
    // 230 and none between 100 and 150.
    canvas->drawText(cell, "Title", {255, 255, 255}, ui::textflag::Centre | ui::textflag::VCentre);
    ui::Rect narrow{400, 300, 460, 330};
    canvas->drawText(narrow, "A very long element title that cannot fit", {255, 255, 255},
                     ui::textflag::WordWrap | ui::textflag::Ellipsis);
    ui::Image picture = canvas->image();
    ASSERT_EQ(picture.width, 720);
    auto white = [&](int x, int y) {
        const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * 720 + x) * 3];
        // The background is (0, 128, 128), so its red of 0 never counts. A smoothed edge pixel
        // passes only when more than about half of it is text.
        return p[0] > 128 && p[1] > 200 && p[2] > 200;
    };
    auto whiteIn = [&](ui::Rect r) {
        int n = 0;
        // Right and bottom are outside the rectangle, so the check that starts at x = 460 begins
        // just beyond the narrow cell and counts none of its pixels.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += white(x, y);
        return n;
    };
    EXPECT_GT(whiteIn({170, 100, 230, 140}), 20); // the middle of the cell
    EXPECT_EQ(whiteIn({100, 100, 150, 140}), 0);   // its left end stays empty
    EXPECT_GT(whiteIn(narrow), 20);
    EXPECT_EQ(whiteIn({460, 290, 720, 340}), 0);   // nothing beyond the narrow cell
    EXPECT_EQ(whiteIn({400, 330, 460, 360}), 0);
    std::vector<std::string> fonts = system.fontFamilies();
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), "Liberation Sans"), fonts.end());
    EXPECT_TRUE(std::is_sorted(fonts.begin(), fonts.end()));
    // The cursor is set for the whole application, so turning it off has to leave no override
    // behind, not just another shape.
    system.setBusyCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    system.setBusyCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The application lives on main's stack: Qt's own globals must outlive it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Has to come before the QApplication, which picks its platform when constructed. The 0 keeps
    // a value that is already set, so the tests can still be run on a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Drops two kinds of messages and prints the rest. Installed before the application, so it
    // also gets what Qt says while starting.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains("propagateSizeHints") && !text.contains("XDG_RUNTIME_DIR"))
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
