// The behaviour suite's program: --side=memory, offscreen or xvfb picks the
// window system the cases run on (CTest runs each; see CMakeLists.txt).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>

#include "tests/behaviour/Sides.h"

namespace vexlin::behaviour {
namespace {
std::unique_ptr<Side> current;
std::string missing; // why the side cannot run here
} // namespace

Side& CurrentSide() {
    if (!current) {
        ADD_FAILURE() << "no side: " << missing;
        std::abort();
    }
    return *current;
}
} // namespace vexlin::behaviour

using namespace vexlin::behaviour;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string sideName = "memory";
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--side=", 7) == 0) sideName = argv[i] + 7;
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains("propagateSizeHints") && !text.contains("XDG_RUNTIME_DIR") && !text.contains("support raise"))
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    std::unique_ptr<XServer> server;
    std::unique_ptr<QApplication> application;
    if (sideName == "memory") {
        current = MakeMemorySide();
    } else if (sideName == "offscreen") {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        application = std::make_unique<QApplication>(argc, argv);
        current = MakeOffscreenSide();
    } else if (sideName == "xvfb") {
        server = std::make_unique<XServer>();
        if (!server->running() || !server->problem().empty()) {
            // Without an X server of its own the side has nothing to test
            // (CTest reports the line as a skip).
            printf("xvfb side skipped: %s\n", server->problem().c_str());
            return 0;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The server has no session bus; without an address Qt has libdbus
        // launch one for the display (a daemon left behind, and a leak).
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlin-behaviour-bus", 1);
        application = std::make_unique<QApplication>(argc, argv);
        current = MakeXvfbSide();
    } else {
        fprintf(stderr, "unknown side %s (memory, offscreen, xvfb)\n", sideName.c_str());
        return 2;
    }
    int result = RUN_ALL_TESTS();
    current.reset();
    application.reset();
    server.reset();
    return result;
}
