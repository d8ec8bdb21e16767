// The server output window on the in-memory windows: how the shell's output
// is shown (carriage returns rewrite the line, the text stays bounded) and
// where the window's place is kept.
#include <gtest/gtest.h>

#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/ServerOutput.h"
#include "desktop/ui/MemoryWindow.h"

namespace vexlin::mainwin {
namespace {

using app::ctl::ServerText;

class ServerOutputWindow : public ::testing::Test {
protected:
    ServerOutputWindow() : system(app::DesktopResources()), session(system, settings, {}) {
        auto made = std::make_unique<serveroutController>(session, settings);
        controller = made.get();
        window = static_cast<ui::MemoryWindow*>(system.createModeless(app::dlg::ServerOutput, std::move(made), nullptr));
    }
    ~ServerOutputWindow() override {
        if (!window->ended()) window->endDialog(0);
    }
    // The shell's bytes, rendered and shown, in the pieces given.
    std::string Shown(std::initializer_list<std::string> arrivals) {
        for (const std::string& bytes : arrivals) {
            net::OutputBatch batch;
            renderer.render(bytes, batch);
            controller->show(batch);
        }
        return window->text(ServerText);
    }

    app::Settings settings;
    ui::MemoryWindowSystem system;
    ServerSession session;
    serveroutController* controller = nullptr;
    ui::MemoryWindow* window = nullptr;
    net::OutputRenderer renderer;
};

TEST_F(ServerOutputWindow, CarriageReturnsRewriteTheLineAndLineFeedsEndIt) {
    struct Case {
        std::initializer_list<std::string> arrivals;
        std::string shown;
    } cases[] = {
        {{"10%\r20%\r30%\n"}, "30%\r\n"},
        {{"10%", "\r20%", "\r", "30%\n"}, "30%\r\n"}, // split over several reads
        {{"one\r\ntwo\n"}, "one\r\ntwo\r\n"},         // CR LF is a line end, nothing rewritten
        {{"a\nb\rc\n"}, "a\r\nc\r\n"},                // only the current line goes
        {{"50%\r"}, "50%"},                           // the rewrite waits for the next visible character
    };
    for (const Case& c : cases) {
        // A fresh window and renderer for each case.
        renderer = {};
        window->endDialog(0);
        auto made = std::make_unique<serveroutController>(session, settings);
        controller = made.get();
        window = static_cast<ui::MemoryWindow*>(system.createModeless(app::dlg::ServerOutput, std::move(made), nullptr));
        EXPECT_EQ(Shown(c.arrivals), c.shown) << *c.arrivals.begin();
    }
}

TEST_F(ServerOutputWindow, TheLaunchersOwnLinesAreNeverRewritten) {
    net::OutputBatch batch;
    net::AppendText(batch, "We got 'bash-2.02# ' which is the prompt!\r\n");
    controller->show(batch);
    EXPECT_EQ(Shown({"bash-2.02# cmd\r\n", "10%\r20%"}), "We got 'bash-2.02# ' which is the prompt!\r\nbash-2.02# cmd\r\n20%");
}

TEST_F(ServerOutputWindow, TheTextStaysBoundedAndTheCurrentLineSurvivesTheTrim) {
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "line " + std::to_string(i) + " of the server's output\n";
    Shown({lines, "progress 10%\rprogress 20%"});
    const std::string text = window->text(ServerText);
    EXPECT_LE(text.size(), kServerTextLimit + 2047);
    EXPECT_EQ(text[0], 'l'); // the very first character stays, as in the log
    EXPECT_NE(text.find("line 1999 of the server's output\r\nprogress 20%"), std::string::npos);
    EXPECT_EQ(text.find("progress 10%"), std::string::npos);
    // A line longer than the trim: its start went with the trim, so its
    // rewrite leaves only the very first character before it.
    const std::string later = Shown({"\r" + std::string(30000, 'y'), "\rdone"});
    EXPECT_EQ(later, "ldone");
}

TEST(ServerWindowRect, MovesAndSizesAreStoredWithinTheScreenAndAtLeast100PixelsAcross) {
    struct Case {
        ui::Rect screen;
        std::optional<ui::Rect> stored;
    } cases[] = {
        {{10, 20, 270, 160}, ui::Rect{10, 20, 270, 160}},
        {{-30, -12, 230, 128}, ui::Rect{0, 0, 230, 128}},      // dragged partly off the top left
        {{40, 50, 90, 100}, ui::Rect{40, 50, 140, 150}},       // sized to 50 x 50
        {{-5, 10, 40, 60}, ui::Rect{0, 10, 100, 110}},
        {{-32000, -32000, -31840, -31972}, std::nullopt},      // minimised: all four negative
        {{-32000, -32000, 100, -31972}, ui::Rect{0, 0, 100, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(StoredServerRect(c.screen), c.stored) << c.screen.left << "," << c.screen.top;
}

TEST_F(ServerOutputWindow, OpensAtTheSavedPlaceAndKeepsWhereItIsMovedAndSized) {
    // The fixture's window opened at the default rectangle.
    EXPECT_EQ(window->rect(), (ui::Rect{0, 0, 260, 140}));
    window->endDialog(0);
    settings.serverRect = {30, 40, 330, 240};
    auto made = std::make_unique<serveroutController>(session, settings);
    window = static_cast<ui::MemoryWindow*>(system.createModeless(app::dlg::ServerOutput, std::move(made), nullptr));
    EXPECT_EQ(window->rect(), (ui::Rect{30, 40, 330, 240}));
    EXPECT_EQ(window->controlRect(ServerText), window->clientRect());
    window->setRect({-20, -10, 30, 40});
    EXPECT_EQ(settings.serverRect, (ui::Rect{0, 0, 100, 100}));
    window->setRect({50, 60, 450, 360});
    EXPECT_EQ(settings.serverRect, (ui::Rect{50, 60, 450, 360}));
    // The edit stretches over the whole client area.
    EXPECT_EQ(window->controlRect(ServerText), (ui::Rect{0, 0, 400, 300}));
}

} // namespace
} // namespace vexlin::mainwin
