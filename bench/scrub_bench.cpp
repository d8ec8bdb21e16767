// Scrubbing Cutdesk's slider over the key frames of a key file, on the real
// Qt windows (offscreen): each slider position decodes its key frame,
// converts it and the window paints it before the next position comes. The
// figure is key frames painted a second (goal: at least 100), the median of
// the runs; beside it, alternated with it, the same scrub on the in-memory
// windows (decoded and converted, never painted). Usage: scrub_bench KEYFILE
// [FRAMES] [RUNS]
#include <stdlib.h>

#include <QApplication>
#include <QSlider>
#include <QTest>

#include <cstdio>

#include "bench/Timing.h"
#include "cutdesk/editor/CutdeskResources.h"
#include "cutdesk/editor/EditorController.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/MemoryWindow.h"

using namespace vexlin;
using bench::Clock;
using bench::Median;
using bench::Since;

namespace {

// The editor, counting the paints of its picture.
class CountingEditor : public cutdesk::EditorController {
public:
    int paints = 0;
    void paint(int id, ui::Canvas& canvas) override {
        EditorController::paint(id, canvas);
        if (id == 0) ++paints;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: scrub_bench KEYFILE [FRAMES] [RUNS]\n");
        return 2;
    }
    const std::string keyFile = argv[1];
    const int frames = argc > 2 ? atoi(argv[2]) : 1000, runs = argc > 3 ? atoi(argv[3]) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);

    qtui::QtWindowSystem system(cutdesk::CutdeskResources());
    auto owned = std::make_unique<CountingEditor>();
    CountingEditor* editor = owned.get();
    auto* window = static_cast<qtui::QtWindow*>(system.createModeless(cutdesk::dlg::Main, std::move(owned), nullptr));
    if (!window || !QTest::qWaitForWindowExposed(window->widget())) return 1;
    if (editor->loadKeyFile(keyFile) != 0 || editor->lastKeyIndex() + 1 < frames) {
        fprintf(stderr, "scrub_bench: %s does not load or holds fewer than %d key frames\n", keyFile.c_str(), frames);
        return 1;
    }
    auto* slider = qobject_cast<QSlider*>(window->control(cutdesk::ctl::Slider));
    QApplication::processEvents();

    ui::MemoryWindowSystem memory(cutdesk::CutdeskResources());
    auto memoryOwned = std::make_unique<cutdesk::EditorController>();
    cutdesk::EditorController* memoryEditor = memoryOwned.get();
    auto* memoryWindow =
        static_cast<ui::MemoryWindow*>(memory.createModeless(cutdesk::dlg::Main, std::move(memoryOwned), nullptr));
    if (memoryEditor->loadKeyFile(keyFile) != 0) return 1;

    std::vector<double> rates, memoryRates;
    for (int run = 0; run < runs; ++run) {
        // Forward over the frames on even runs, back on odd ones, as a hand scrubs.
        const int from = run % 2 ? frames - 1 : 0, step = run % 2 ? -1 : 1;
        slider->setValue(from - step < 0 ? frames - 1 : from - step);
        QApplication::processEvents();
        const int paintsBefore = editor->paints;
        const int64_t shownBefore = editor->framesShown();
        Clock::time_point start = Clock::now();
        for (int i = 0, at = from; i < frames; ++i, at += step) {
            slider->setValue(at); // what a drag of the thumb gives: one SliderMoved each
            QApplication::processEvents();
        }
        const double ms = Since(start);
        const int painted = editor->paints - paintsBefore;
        const int64_t shown = editor->framesShown() - shownBefore;
        rates.push_back(painted * 1000.0 / ms);
        Clock::time_point memoryStart = Clock::now();
        for (int i = 0, at = from; i < frames; ++i, at += step) memoryWindow->moveSlider(cutdesk::ctl::Slider, at);
        const double memoryMs = Since(memoryStart);
        memoryRates.push_back(frames * 1000.0 / memoryMs);
        printf("run %d: %d key frames shown, %d painted in %.1f ms: %.0f frames/s; in memory %.0f frames/s\n",
               run + 1, static_cast<int>(shown), painted, ms, painted * 1000.0 / ms, frames * 1000.0 / memoryMs);
    }
    printf("scrub over %d key frames of %dx%d, offscreen Qt: median %.0f frames/s painted (goal at least 100); "
           "in-memory windows, not painted: %.0f frames/s\n",
           frames, editor->picture().width, editor->picture().height, Median(rates), Median(memoryRates));
    window->endDialog(0);
    QApplication::processEvents();
    return 0;
}
