// cutdesk [KEYFILE]: the key-frame cut editor. Reads Cutdesk.ini from the
// directory it starts in, opens the key file given (with exactly one
// argument), and writes the settings back there when its window closes.
#include <unistd.h>

#include <QApplication>

#include <string>

#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/EditorController.h"
#include "cutdesk/editor/SettingsFile.h"
#include "desktop/qtui/QtWindow.h"

using namespace vexlin;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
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
