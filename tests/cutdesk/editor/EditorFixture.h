// The editor window on the in-memory windows, and the key files its tests
// open: written by kelpo -k from builder recordings, or byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cutdesk/core/KeyFile.h"
#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/EditorController.h"
#include "desktop/ui/MemoryWindow.h"
#include "tests/e2e/KelpoHarness.h"

namespace vexlin::cutdesk::testing {

using kelpo_e2e::Kelpo;
using kelpo_e2e::TempDir;

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One editor window with its own window system.
struct EditorWindow {
    ui::MemoryWindowSystem system{CutdeskResources()};
    ui::MemoryWindow* window = nullptr;
    EditorController* editor = nullptr;

    // With a command line's key file, the window loads it as it is made.
    explicit EditorWindow(CutdeskSettings settings = {}, const std::string& commandLineFile = "") {
        auto controller = std::make_unique<EditorController>(settings);
        if (!commandLineFile.empty()) controller->setCommandLineFile(commandLineFile);
        editor = controller.get();
        window = static_cast<ui::MemoryWindow*>(system.createModeless(dlg::Main, std::move(controller), nullptr));
    }
    int at() const { return window->sliderPosition(ctl::Slider); }
    // A key pressed and let go, with the modifiers held around it.
    void key(int code, bool shift = false, bool ctrl = false) {
        window->keyDown(code, shift, ctrl);
        window->keyUp(code, shift, ctrl);
    }
    void moveTo(int index) { window->moveSlider(ctl::Slider, index); }
    std::string text(int id) const { return window->text(id); }
    std::vector<std::string> cuts() const { return window->lines(ctl::CutList); }
    std::vector<std::string> chapters() const { return window->lines(ctl::ChapterList); }
    // The texts of the message boxes shown since the last call.
    std::vector<std::string> newBoxes() {
        std::vector<std::string> texts;
        for (size_t i = seenBoxes; i < system.boxes().size(); ++i)
            texts.push_back(system.boxes()[i].caption + ": " + system.boxes()[i].text);
        seenBoxes = system.boxes().size();
        return texts;
    }
    size_t seenBoxes = 0;
};

// What the tests know of a key file: its path and each key record's PTS.
struct TestKeyFile {
    std::string path;
    std::vector<uint32_t> pts;
    int last() const { return static_cast<int>(pts.size()) - 1; }
    // The first key whose PTS, cut to milliseconds, is at or after `value`'s.
    int firstAtOrAfter(uint32_t value) const {
        for (size_t i = 0; i < pts.size(); ++i)
            if (roundPts(pts[i]) >= roundPts(value)) return static_cast<int>(i);
        return last();
    }
};

// The key file kelpo -k writes from a Series2 builder recording of the NTSC
// clip played `repeat` times (about 40 key frames a pass), made once.
inline const TestKeyFile& KelpoKeyFile(int repeat, std::string* recordingPath = nullptr) {
    static TempDir dir("cutdesk_editor_keys");
    static std::vector<std::pair<int, TestKeyFile>> made;
    static std::vector<std::pair<int, std::string>> recordings;
    auto found = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == repeat; });
    if (found == made.end()) {
        test::BuildOptions options = test::DefaultOptions(test::Layout::kSeries2);
        options.repeat = repeat;
        std::string recording = kelpo_e2e::Recording(options, nullptr);
        std::string base = dir / ("r" + std::to_string(repeat));
        test::RunResult run = test::RunProgram({Kelpo(), "-k", recording, base, "x"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        TestKeyFile keys{base + ".key", {}};
        KeyFile file;
        if (file.open(keys.path) == KeyFileError::None) {
            int last = file.buildKeySamples();
            for (int i = 0; i <= last; ++i) {
                KeyRecordHeader header;
                std::vector<uint8_t> data;
                if (file.fetchKeyRecord(i, &header, &data)) keys.pts.push_back(header.pts);
            }
        }
        made.emplace_back(repeat, keys);
        recordings.emplace_back(repeat, recording);
        found = made.end() - 1;
    }
    if (recordingPath)
        *recordingPath = std::find_if(recordings.begin(), recordings.end(), [&](const auto& r) {
                             return r.first == repeat;
                         })->second;
    return found->second;
}

} // namespace vexlin::cutdesk::testing
