// Saves pictures of Cutdesk's windows: the editor with a key frame of the
// given key file on screen, a cut marked (its start refined to a field, so
// its left half is cyan) and one chapter point, in each mode; the About
// box; and the frame editor on a GOP. Offscreen by default;
// scripts/window-shots.sh runs it under a window manager.
// Usage: cutdesk_shots KEYFILE [OUTPUT_DIR]
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/EditorController.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/qtui/WindowShots.h"

using namespace vexlin;
using cutdesk::cmd::SetStart;

namespace {

std::string outputDir = "docs/windows";
int failures = 0;

void Save(qtui::QtWindow& window, const char* name) {
    // The window has just changed size: a window manager frames it anew.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!qtui::SaveWindowShot(window, outputDir, name, "cutdesk_shots")) ++failures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: cutdesk_shots KEYFILE [OUTPUT_DIR]\n");
        return 2;
    }
    std::string keyFile = argv[1];
    if (argc > 2) outputDir = argv[2];
    qtui::PrepareWindowShots();
    QApplication application(argc, argv);
    std::error_code ignored;
    std::filesystem::create_directories(outputDir, ignored);

    qtui::QtWindowSystem system(cutdesk::CutdeskResources());
    // The "Save!" note answers itself; the question at close is answered No.
    system.setBoxHook([](const std::string&, const std::string&, uint32_t flags) {
        return (flags & 0xF) == ui::box::YesNoCancel ? ui::result::No : ui::result::Ok;
    });
    // Opened as the command line opens it.
    cutdesk::EditorController editor;
    editor.setCommandLineFile(keyFile);
    system.setShownHook([&](qtui::QtWindow& window) {
        if (window.dialogId() == cutdesk::dlg::About) {
            Save(window, "cutdesk-about");
            window.controller().close();
            return;
        }
        if (window.dialogId() == cutdesk::dlg::FrameEditor) {
            // A cut's start chosen on the second field of frame 4.
            window.sliderSetPosition(cutdesk::fed::Slider, 9);
            window.controller().command(cutdesk::fed::Slider, ui::notify::SliderMoved);
            window.controller().command(cutdesk::fed::AddCut, ui::notify::Clicked);
            Save(window, "frame-editor");
            window.controller().close();
            return;
        }
        if (window.dialogId() != cutdesk::dlg::Main) return;
        if (!editor.loaded() || editor.lastKeyIndex() < 4) {
            fprintf(stderr, "cutdesk_shots: %s does not load, or holds too few key frames\n", keyFile.c_str());
            ++failures;
            window.controller().close();
            return;
        }
        auto click = [&](int id) { editor.command(id, ui::notify::Clicked); };
        const int last = editor.lastKeyIndex();
        // A cut from the second key frame to the fourth, its start refined
        // to a field; a chapter point after it; the next cut's start marked.
        window.sliderSetPosition(cutdesk::ctl::Slider, 1);
        editor.command(cutdesk::ctl::Slider, ui::notify::SliderMoved);
        click(SetStart);
        editor.setMarkField(true, 4);
        window.sliderSetPosition(cutdesk::ctl::Slider, 3);
        editor.command(cutdesk::ctl::Slider, ui::notify::SliderMoved);
        click(cutdesk::cmd::SetEnd);
        click(cutdesk::cmd::AddCut);
        click(cutdesk::ctl::ChapterMode);
        window.sliderSetPosition(cutdesk::ctl::Slider, last / 2 + 1);
        editor.command(cutdesk::ctl::Slider, ui::notify::SliderMoved);
        click(cutdesk::cmd::AddChapter);
        Save(window, "cutdesk-chapters");
        click(cutdesk::ctl::CutMode);
        window.listSetCurrent(cutdesk::ctl::CutList, 0);
        window.sliderSetPosition(cutdesk::ctl::Slider, last / 2);
        editor.command(cutdesk::ctl::Slider, ui::notify::SliderMoved);
        click(SetStart);
        Save(window, "cutdesk");
        click(cutdesk::cmd::About);
        // The frame editor on the marked start's GOP.
        click(cutdesk::cmd::FrameStart);
        window.controller().close();
    });
    system.runModal(cutdesk::dlg::Main, editor, nullptr);
    return failures ? 1 : 0;
}
