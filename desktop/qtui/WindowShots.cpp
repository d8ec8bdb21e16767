// The window pictures' platform and saving.
#include "desktop/qtui/WindowShots.h"

#include <stdlib.h>

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "desktop/qtui/QtWindow.h"

namespace vexlin::qtui {

void PrepareWindowShots() {
    // The 0 leaves a platform already named in the environment in place, so a caller such as a
    // script can choose a real display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        // Only the printing is filtered; the fatal check below still sees every message, and comes
        // after the print so that the reason appears before the abort.
        if (!text.contains("propagateSizeHints")) std::fprintf(stderr, "%s\n", qPrintable(text));
        if (type == QtFatalMsg) std::abort();
    });
}

bool SaveWindowShot(const QtWindow& window, const std::string& directory, const char* name, const char* program) {
    const std::string path = directory + "/" + name + ".png";
    if (!window.savePng(path)) {
        std::fprintf(stderr, "%s: could not write %s\n", program, path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

} // namespace vexlin::qtui
