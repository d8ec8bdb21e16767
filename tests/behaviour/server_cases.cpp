// The server output window on every side: placed where the settings say as
// it is made, with its frame (not its client area) at that point, and kept
// there from run to run; the text of its output rendered the same way.
#include <QPlainTextEdit>

#include <chrono>
#include <thread>

#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/ServerOutput.h"
#include "desktop/qtui/QtWindow.h"
#include "tests/behaviour/Side.h"

namespace vexlin::behaviour {

namespace {

// Settles until `done` holds, at most three seconds of the real clock.
bool SettleUntil(Side& side, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        side.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST_F(Behaviour, TheServerWindowOpensWithItsFrameAtTheSavedPlaceRunAfterRun) {
    for (ui::Rect saved : {ui::Rect{0, 0, 260, 140}, ui::Rect{40, 50, 340, 250}}) {
        app::Settings settings;
        settings.serverRect = saved;
        mainwin::ServerSession session(side.system(), settings, {});
        // Three runs of the program, each opening the window where the last left it.
        for (int run = 0; run < 3; ++run) {
            ui::Window* w = side.open(app::dlg::ServerOutput, std::make_unique<mainwin::serveroutController>(session, settings));
            ASSERT_NE(w, nullptr);
            // The window manager frames it; the window's place is its frame's.
            SettleUntil(side, [&] { return w->rect() == saved && settings.serverRect == saved; });
            EXPECT_EQ(w->rect(), saved) << side.name() << " run " << run;
            EXPECT_EQ(settings.serverRect, saved) << side.name() << " run " << run;
            // The edit fills the client area.
            EXPECT_EQ(w->controlRect(app::ctl::ServerText), w->clientRect());
            side.close(*w);
        }
    }
}

TEST_F(Behaviour, TheServerWindowShowsRewrittenLinesAsOne) {
    app::Settings settings;
    mainwin::ServerSession session(side.system(), settings, {});
    auto made = std::make_unique<mainwin::serveroutController>(session, settings);
    mainwin::serveroutController* controller = made.get();
    ui::Window* w = side.open(app::dlg::ServerOutput, std::move(made));
    ASSERT_NE(w, nullptr);
    net::OutputRenderer renderer;
    net::OutputBatch batch;
    net::AppendText(batch, "Connected...\r\n");
    renderer.render("10%\r20%\r30%\ndone\n", batch);
    controller->show(batch);
    side.settle();
    EXPECT_EQ(w->text(app::ctl::ServerText), "Connected...\r\n30%\r\ndone\r\n");
    if (side.has(Needs::RealWidgets)) {
        // A read-only edit keeps no undo history: a flood of appends and
        // trims would otherwise stay in memory for good.
        auto* edit = qobject_cast<QPlainTextEdit*>(static_cast<qtui::QtWindow&>(*w).control(app::ctl::ServerText));
        ASSERT_NE(edit, nullptr);
        EXPECT_FALSE(edit->isUndoRedoEnabled());
    }
    side.close(*w);
}

} // namespace vexlin::behaviour
