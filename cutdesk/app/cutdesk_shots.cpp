// Saves pictures of Cutdesk's windows: the editor with a key frame of the
// given key file on screen, a cut marked (its start refined to a field, so
// its left half is cyan) and one chapter point, in each mode; the About
// box; the frame editor on a GOP; and the editor on a proposal of
// vexlin-breaks, one of its cuts kept. Offscreen by default;
// scripts/window-shots.sh runs it under a window manager.
// Usage: cutdesk_shots KEYFILE [OUTPUT_DIR]
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"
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

    // A proposal of vexlin-breaks beside a copy of the key file, opened with
    // it: three breaks (the second one's start refined to a field), the
    // first one kept, the last one selected.
    char pattern[] = "/tmp/cutdesk-shots-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        fprintf(stderr, "cutdesk_shots: no folder for the proposal's key file\n");
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(made) / "tivo";
    std::filesystem::create_directories(folder, ignored);
    const std::string proposalKeys = (folder / "Sample-Demo.key").string();
    std::filesystem::copy_file(keyFile, proposalKeys, ignored);
    {
        cutdesk::KeyFile keys;
        std::vector<uint32_t> pts;
        if (keys.open(proposalKeys) == cutdesk::KeyFileError::None)
            for (int i = 0, last = keys.buildKeySamples(); i <= last; ++i) {
                cutdesk::KeyRecordHeader header;
                if (keys.fetchKeyRecord(i, &header, nullptr)) pts.push_back(header.pts);
            }
        if (pts.size() < 18) {
            fprintf(stderr, "cutdesk_shots: %s holds too few key frames for a proposal\n", keyFile.c_str());
            return 1;
        }
        auto cut = [&](int from, int to, const char* fields) {
            return cutdesk::formatCutTime(pts[from]) + "   " + cutdesk::formatCutTime(pts[to]) + fields + "\n";
        };
        std::ofstream(cutdesk::DefaultCutPath(proposalKeys), std::ios::binary)
            << "# This cut file proposed by vexlin-breaks...\n\n# Proposed break 1: 2 spots\n" + cut(2, 5, "     -1   -1") +
                   "# Proposed break 2: 3 spots\n" + cut(8, 11, "      3   -1") + "# Proposed break 3: 2 spots\n" +
                   cut(14, 17, "     -1   -1") + "# Chapters!\nCHAP:" + cutdesk::formatCutTime(pts[5]) + "\nCHAP:" +
                   cutdesk::formatCutTime(pts[11]) + "\nCHAP:" + cutdesk::formatCutTime(pts[17]) + "\n# Done!\n";
    }
    cutdesk::EditorController proposal;
    proposal.setCommandLineFile(proposalKeys);
    system.setShownHook([&](qtui::QtWindow& window) {
        if (window.dialogId() != cutdesk::dlg::Main) return;
        if (window.listCount(cutdesk::ctl::CutList) != 3) {
            fprintf(stderr, "cutdesk_shots: the proposal did not open with the key file\n");
            ++failures;
        }
        window.listSetCurrent(cutdesk::ctl::CutList, 0);
        proposal.command(cutdesk::cmd::KeepProposed, ui::notify::Clicked);
        window.listSetCurrent(cutdesk::ctl::CutList, 2);
        window.sliderSetPosition(cutdesk::ctl::Slider, 14);
        proposal.command(cutdesk::ctl::Slider, ui::notify::SliderMoved);
        Save(window, "cutdesk-proposal");
        window.controller().close();
    });
    system.runModal(cutdesk::dlg::Main, proposal, nullptr);
    std::filesystem::remove_all(made, ignored);
    return failures ? 1 : 0;
}
