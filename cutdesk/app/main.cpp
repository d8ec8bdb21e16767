// cutdesk [KEYFILE]: the key-frame cut editor. Reads Cutdesk.ini from the
// directory it starts in, opens the key file given (with exactly one
// argument), and writes the settings back there when its window closes.
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/EditorController.h"
#include "cutdesk/editor/SettingsFile.h"
#include "desktop/qtui/QtWindow.h"
#include "engine/core/Version.h"

using namespace vexlin;

namespace {

const char kUsage[] =
    "usage: cutdesk [QT-OPTIONS] [KEYFILE]\n"
    "  -h, --help  this text\n"
    "  --version   the program's version\n"
    "KEYFILE is a key file written by kelpo -k; the cuts go to a .cut file beside it.\n"
    "A proposal vexlin-breaks wrote there opens with its cuts marked as proposed.\n"
    "The settings are Cutdesk.ini in the directory it starts in.\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before the window system opens: no display is needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return PrintVersion("cutdesk");
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QApplication application(argc, argv);
    // Ties the windows to the menu entry (and its icon) on Wayland.
    application.setDesktopFileName("cutdesk");
    std::string startDirectory = ".";
    if (char* cwd = getcwd(nullptr, 0)) {
        startDirectory = cwd;
        free(cwd);
    }
    const std::string settingsPath = cutdesk::SettingsFilePath(startDirectory);

    qtui::QtWindowSystem system(cutdesk::CutdeskResources());
    cutdesk::EditorController editor(cutdesk::ReadSettingsFile(settingsPath));
    // Qt has taken its own options out of argv by now.
    if (argc == 2) editor.setCommandLineFile(argv[1]);
    system.runModal(cutdesk::dlg::Main, editor, nullptr);

    if (!cutdesk::WriteSettingsFile(settingsPath, editor.settings()))
        system.messageBox(nullptr, "Warning: Unable to save settings into the .INI file.", "Cutdesk",
                          ui::box::Ok | ui::box::IconWarning);
    return 0;
}
