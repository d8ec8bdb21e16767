// vexlin: the desktop program. One main window over the Qt window system;
// the job thread and the list exchanges report to it through its handle.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/MainWindow.h"
#include "desktop/net/TelnetLauncher.h"
#include "desktop/qtui/QtWindow.h"
#include "engine/core/ProgramDirectory.h"
#include "engine/core/Version.h"

namespace {

const char kUsage[] =
    "usage: vexlin [QT-OPTIONS]\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "The settings are Vexlin.ini in the directory it starts in.\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before the window system opens: no display is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return vexlin::PrintVersion("vexlin");
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A server that closes early is a failed send, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    // Ties the windows to the menu entry (and its icon) on Wayland.
    application.setDesktopFileName("vexlin");
    vexlin::qtui::QtWindowSystem system(vexlin::app::DesktopResources());

    vexlin::mainwin::MainEnvironment environment;
    environment.makeJobs = vexlin::mainwin::MakeJobThread;
    environment.programDirectory = vexlin::ProgramDirectory(argc > 0 ? argv[0] : nullptr);
    auto controller = std::make_unique<vexlin::mainwin::maindlgController>(std::move(environment));
    vexlin::ui::Window* main = system.createModeless(vexlin::app::dlg::Main, std::move(controller), nullptr);
    if (!main) {
        system.messageBox(nullptr, "Error x40e8b8", "maindlgController::doDialog",
                          vexlin::ui::box::Ok | vexlin::ui::box::IconWarning | vexlin::ui::box::TaskModal);
        return 1;
    }
    // Ends when the main window has gone (its close saved the settings
    // and stopped the job thread).
    const int status = system.runMessageLoop();
    // A list exchange (or a stopped launcher's connect) still waiting on the
    // network has nothing left to deliver: the program ends without running
    // the exit handlers under it.
    if (vexlin::mainwin::ListExchangesRunning() > 0 || vexlin::net::TelnetLaunchersRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
