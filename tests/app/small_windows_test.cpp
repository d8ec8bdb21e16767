// The entry windows, the parts chooser, the text windows and the windows of
// the DVD authoring, driven on the in-memory window layer.
#include <gtest/gtest.h>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/ui/MemoryWindow.h"

using namespace vexlin;
using namespace vexlin::app;
using ui::MemoryWindow;

namespace {
// Tests the small windows by calling the function that opens one and letting a handler from
// system.onDialog play the user inside that call. The handler checks what the window starts with,
// then types and clicks; the test compares the return value and, where the function takes the
// caller's string, what was left in it. The status window differs: it is modeless, so it outlives
// show_status and is driven directly.
struct SmallWindows : ::testing::Test {
    SmallWindows() : system(DesktopResources()) {}
    ui::MemoryWindowSystem system;
};
} // namespace

TEST_F(SmallWindows, EnterIntegerStartsAtZeroAndCancelGivesMinusOne) {
    struct Case {
        std::function<void(MemoryWindow&)> user;
        int expected;
    };
    // Characters other than digits are dropped, so -7x12 gives 712 and typing cannot produce a
    // negative number. That leaves -1 free to mean cancelled, whether by button, close box or
    // Escape. 99999999999 is held at the largest int.
    const Case cases[] = {
        {[](MemoryWindow& w) { w.click(ui::result::Ok); }, 0},
        {[](MemoryWindow& w) { w.type(ctl::Entry, "250"); w.click(ui::result::Ok); }, 250},
        {[](MemoryWindow& w) { w.type(ctl::Entry, "-7x12"); w.pressKey(ui::key::Return); }, 712}, // digits only
        {[](MemoryWindow& w) { w.type(ctl::Entry, "99999999999"); w.click(ui::result::Ok); }, 2147483647},
        {[](MemoryWindow& w) { w.type(ctl::Entry, ""); w.click(ui::result::Ok); }, 0},
        {[](MemoryWindow& w) { w.type(ctl::Entry, "5"); w.click(ui::result::Cancel); }, -1},
        {[](MemoryWindow& w) { w.type(ctl::Entry, "5"); w.closeBox(); }, -1},
        {[](MemoryWindow& w) { w.pressKey(ui::key::Escape); }, -1},
    };
    for (const Case& c : cases) {
        system.onDialog(dlg::IntegerEntry, [&](MemoryWindow& w) {
            // The field starts at 0 in each round: the number entered before is not offered again.
            EXPECT_EQ(w.text(ctl::Entry), "0");
            EXPECT_EQ(w.focus(), ctl::Entry);
            c.user(w);
        });
        EXPECT_EQ(enter_integer(system, nullptr), c.expected);
    }
}

TEST_F(SmallWindows, EnterStringKeepsTheCallersTextUnlessOk) {
    std::string text = "harvestd -s";
    system.onDialog(dlg::StringEntry, [](MemoryWindow& w) {
        EXPECT_EQ(w.text(ctl::Entry), "harvestd -s");
        w.type(ctl::Entry, "changed");
        w.click(ui::result::Cancel);
    });
    EXPECT_FALSE(enter_string(system, nullptr, text));
    EXPECT_EQ(text, "harvestd -s");
    system.onDialog(dlg::StringEntry, [](MemoryWindow& w) {
        // The entry is held to 255: of the 300 q's the first 255 remain, and the two-byte letter
        // behind them is cut with the rest.
        w.type(ctl::Entry, std::string(300, 'q') + "\xc3\xa9");
        w.click(ui::result::Ok);
    });
    EXPECT_TRUE(enter_string(system, nullptr, text));
    EXPECT_EQ(text, std::string(255, 'q'));
}

TEST_F(SmallWindows, ChoosePartsSplitsAtSlashAndCommaAndReturnsTheChosenInOrder) {
    system.onDialog(dlg::Parts, [](MemoryWindow& w) {
        EXPECT_EQ(w.text(ctl::PartsTitle), "Show-Episode");
        EXPECT_EQ(w.lines(ctl::PartsList), (std::vector<std::string>{"11", "12", "13"}));
        // Selected last to first, yet the result is /11/13: the list decides the order. Each part
        // comes back with a slash in front, whichever separator it was cut at.
        w.select(ctl::PartsList, 2);
        w.select(ctl::PartsList, 0);
        w.click(ctl::Go);
    });
    EXPECT_EQ(choose_parts(system, nullptr, "Show-Episode", "11,12/13"), "/11/13");

    system.onDialog(dlg::Parts, [](MemoryWindow& w) {
        EXPECT_EQ(w.lines(ctl::PartsList), (std::vector<std::string>{"9", "4"})); // given order, empties dropped
        // A double-click chooses the line and returns it without Go.
        w.doubleClick(ctl::PartsList, 1);
    });
    EXPECT_EQ(choose_parts(system, nullptr, "x", "//9,,4/"), "/4");

    system.onDialog(dlg::Parts, [](MemoryWindow& w) {
        w.select(ctl::PartsList, 0);
        w.click(ctl::PickCancel);
    });
    EXPECT_EQ(choose_parts(system, nullptr, "x", "1/2"), "");
    // Go without a selection gives the same empty text as Cancel, so a caller cannot tell the two
    // apart.
    system.onDialog(dlg::Parts, [](MemoryWindow& w) { w.click(ctl::Go); }); // nothing selected
    EXPECT_EQ(choose_parts(system, nullptr, "x", "1/2"), "");
}

TEST_F(SmallWindows, TextWindowsShowTheirTextAndEndOnOk) {
    const std::pair<int, void (*)(ui::WindowSystem&, ui::Window*)> windows[] = {
        {dlg::About, show_about}, {dlg::GettingStarted, show_getting_started}, {dlg::Donations, show_donations}};
    for (const auto& [id, show] : windows) {
        // The checks sit in the handler, so without this flag a window that never opened would
        // pass.
        bool seen = false;
        system.onDialog(id, [&](MemoryWindow& w) {
            seen = true;
            EXPECT_NE(w.text(ctl::TextBox).find("Vexlin"), std::string::npos);
            w.click(ui::result::Ok);
            EXPECT_TRUE(w.ended());
        });
        show(system, nullptr);
        EXPECT_TRUE(seen) << id;
    }
    // A window that cannot be made says so, naming its controller.
    ui::ResourceTable empty;
    // The empty table has no dialog to build from, so show_donations reports through a message
    // box.
    ui::MemoryWindowSystem bare(empty);
    show_donations(bare, nullptr);
    ASSERT_EQ(bare.boxes().size(), 1u);
    EXPECT_EQ(bare.boxes()[0].text, "Error x40e8f8");
    EXPECT_EQ(bare.boxes()[0].caption, "donateController::doDialog");
}

TEST_F(SmallWindows, StatusWindowTakesLinesFromItsMessages) {
    ui::Window* status = show_status(system, nullptr);
    auto* w = dynamic_cast<MemoryWindow*>(status);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->text(ctl::StatusLabel), "Left to Process:");
    // Posted messages are handled in system.pump(), so the list is read after it: three lines
    // added, the first removed, and Nothing ignored although it carries text.
    for (const char* line : {"menu", "video", "sub-picture"}) status->post({statusmsg::AddLine, 0, 0, line});
    status->post({statusmsg::RemoveFirst, 0, 0, ""});
    status->post({statusmsg::Nothing, 0, 0, "ignored"});
    system.pump();
    EXPECT_EQ(w->lines(ctl::StatusList), (std::vector<std::string>{"video", "sub-picture"}));
    EXPECT_TRUE(w->click(ctl::StatusAbort)); // no command: the window stays
    w->closeBox();
    EXPECT_FALSE(w->ended());
    status->endDialog(0); // its owner ends it
    EXPECT_TRUE(system.modeless().empty());
}

TEST_F(SmallWindows, AttachedVobsAreEditedAndJoinedBack) {
    // A | follows each path, the last one included; the joined result keeps that form.
    std::string list = "/d/a.vob|/d/b c.vob|/d/\"q\".vob|";
    // Answers for the two Attach clicks, in order: a path, then a cancelled dialog.
    system.answerFileDialog(std::string("/d/new one.VOB"));
    system.answerFileDialog(std::nullopt);
    system.onDialog(dlg::AttachedVobs, [](MemoryWindow& w) {
        EXPECT_EQ(w.lines(ctl::VobList), (std::vector<std::string>{"/d/a.vob", "/d/b c.vob", "/d/\"q\".vob"}));
        EXPECT_EQ(w.focus(), ctl::VobList);
        w.click(ctl::Detach); // nothing selected
        w.click(ctl::Up);
        w.click(ctl::Attach);
        w.click(ctl::Attach); // cancelled
        w.select(ctl::VobList, 0);
        w.click(ctl::Up); // at the top: nothing
        w.click(ctl::Down);
        EXPECT_EQ(w.listCurrent(ctl::VobList), 1);
        w.select(ctl::VobList, 3);
        w.click(ctl::Down); // at the bottom: nothing
        w.select(ctl::VobList, 2);
        w.click(ctl::Detach);
        w.click(ui::result::Ok);
    });
    EXPECT_EQ(manage_attached_vobs(system, nullptr, list), ui::result::Ok);
    EXPECT_EQ(list, "/d/b c.vob|/d/a.vob|/d/new one.VOB|");
    // Only the two clicks without a selection complain; moves at either end and the cancelled
    // attach stay silent.
    ASSERT_EQ(system.boxes().size(), 2u);
    EXPECT_EQ(system.boxes()[0].text, "Sorry... You must select an attached 'extra' vob to remove...");
    EXPECT_EQ(system.boxes()[1].text, "Sorry... You must select an attached 'extra' vob to move...");
    EXPECT_EQ(system.fileDialogs()[0].title, "VOB File To Attach:");
    EXPECT_EQ(system.fileDialogs()[0].filters[0].first, "VOB Files (*.VOB)");

    system.onDialog(dlg::AttachedVobs, [](MemoryWindow& w) {
        w.click(ctl::ClearList);
        EXPECT_TRUE(w.lines(ctl::VobList).empty());
        w.closeBox();
    });
    // The window edits its own copy: clearing that and closing leaves the caller's text as it was
    // and returns 0.
    EXPECT_EQ(manage_attached_vobs(system, nullptr, list), 0);
    EXPECT_EQ(list, "/d/b c.vob|/d/a.vob|/d/new one.VOB|");
}

TEST_F(SmallWindows, PreviewIsFullSizeTopLeftPaintedByTheRendererAndClosesOnInput) {
    using Kind = ui::MouseEvent::Kind;
    using Button = ui::MouseEvent::Button;
    int painted = 0;
    auto painter = [&](ui::Canvas& canvas) {
        ++painted;
        EXPECT_EQ(canvas.width(), 720);
        canvas.fillRect({0, 0, 720, 480}, {1, 2, 3});
    };
    system.onDialog(dlg::Preview, [](MemoryWindow& w) {
        EXPECT_EQ(w.rect(), (ui::Rect{0, 0, 720, 480}));
        EXPECT_EQ(w.lastPaint(0), (std::vector<std::string>{"fill 0,0,720,480 1,2,3"}));
        // Pressing the left button or releasing the middle one keeps the preview open; releasing
        // the right one closes it, as a key does in the second run.
        w.mouse({Kind::Down, Button::Left, 5, 5});
        w.mouse({Kind::Up, Button::Middle, 5, 5});
        EXPECT_FALSE(w.ended());
        w.mouse({Kind::Up, Button::Right, 5, 5});
        EXPECT_TRUE(w.ended());
    });
    show_preview(system, nullptr, painter);
    system.onDialog(dlg::Preview, [](MemoryWindow& w) {
        w.pressKey('A');
        EXPECT_TRUE(w.ended());
    });
    show_preview(system, nullptr, painter);
    // The painter ran once for each of the two showings.
    EXPECT_EQ(painted, 2);
}
