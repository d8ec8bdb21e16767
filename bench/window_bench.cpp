// The window layer's two heavy calls on real Qt widgets (offscreen): a
// 720 x 480 RGB frame painted into a client area (goal: under 1 ms), beside
// drawing the same frame into a picture in memory with QPainter alone; and
// Select All on a list of 2048 lines in one call (goal: under 20 ms), beside
// selecting the lines one by one. Each figure is the median of its runs,
// the two sides of each pair alternated. Usage: window_bench [RUNS]
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/Timing.h"
#include "desktop/qtui/QtWindow.h"

using namespace vexlin;
using bench::Clock;
using bench::Median;
using bench::Since;

namespace {

// Paints a decoded frame, as the editor's picture does.
struct FramePainter : ui::dlgController {
    ui::Image frame;
    int paints = 0;
    void paint(int id, ui::Canvas& canvas) override {
        if (id != 2) return;
        canvas.drawImage(0, 0, frame);
        ++paints;
    }
};

ui::Image TestFrame() {
    ui::Image frame{720, 480, std::vector<uint8_t>(720 * 480 * 3)};
    for (size_t i = 0; i < frame.rgb.size(); ++i) frame.rgb[i] = static_cast<uint8_t>(i * 7 % 251);
    return frame;
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 101;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);

    ui::ResourceTable table;
    // 720 x 480 pixels of picture in dialog units of the 8-point font.
    ui::DialogTemplate d{1, "Frame", "MS Sans Serif", 8, 0, 0, 0, 0, {}};
    d.controls = {{2, ui::ControlKind::Picture, "", 0, 0, 0, 0, 0},
                  {3, ui::ControlKind::ListBox, "", ui::style::ExtendedSel, 0, 0, 0, 0}};
    table.add(d);
    qtui::QtWindowSystem probe(table);
    ui::DialogUnits units;
    {
        FramePainter none;
        probe.setShownHook([&](qtui::QtWindow& w) {
            units = w.units();
            w.endDialog(0);
        });
        probe.runModal(1, none, nullptr);
    }
    int unitsWide = (720 * 4 + units.charWidth - 1) / units.charWidth;
    int unitsHigh = (480 * 8 + units.charHeight - 1) / units.charHeight;
    table = ui::ResourceTable();
    d.width = unitsWide + 100;
    d.height = unitsHigh;
    d.controls = {{2, ui::ControlKind::Picture, "", 0, 0, 0, unitsWide, unitsHigh},
                  {3, ui::ControlKind::ListBox, "", ui::style::ExtendedSel, unitsWide, 0, 100, unitsHigh}};
    table.add(d);

    qtui::QtWindowSystem system(table);
    FramePainter controller;
    controller.frame = TestFrame();
    QImage target(720, 480, QImage::Format_RGB32);
    QImage source(controller.frame.rgb.data(), 720, 480, 720 * 3, QImage::Format_RGB888);
    std::vector<double> paint, painter, all, oneByOne;
    system.setShownHook([&](qtui::QtWindow& w) {
        QWidget* picture = w.control(2);
        std::vector<std::string> lines(2048);
        for (size_t i = 0; i < lines.size(); ++i) lines[i] = "Show " + std::to_string(i) + " - Episode";
        w.listSetLines(3, lines);
        // Painting starts once the window is on the screen (mapped).
        for (int spin = 0; spin < 1000 && controller.paints == 0; ++spin) {
            picture->update();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (controller.paints == 0) {
            fprintf(stderr, "window_bench: the picture is never painted\n");
            w.endDialog(1);
            return;
        }
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            picture->repaint();
            paint.push_back(Since(start));
            start = Clock::now();
            {
                QPainter p(&target);
                p.drawImage(0, 0, source);
            }
            painter.push_back(Since(start));
        }
        for (int run = 0; run < std::max(runs / 10, 5); ++run) {
            w.listSelectAll(3, false);
            QApplication::processEvents();
            auto start = Clock::now();
            w.listSelectAll(3, true);
            QApplication::processEvents(); // the repaint it asks for
            all.push_back(Since(start));
            w.listSelectAll(3, false);
            QApplication::processEvents();
            start = Clock::now();
            for (int i = 0; i < 2048; ++i) w.listSelect(3, i, true);
            QApplication::processEvents();
            oneByOne.push_back(Since(start));
        }
        w.endDialog(0);
    });
    if (system.runModal(1, controller, nullptr) != 0) return 1;
    if (controller.paints < runs) {
        fprintf(stderr, "window_bench: %d paints for %d runs\n", controller.paints, runs);
        return 1;
    }
    printf("paint 720x480 RGB into a picture control: %.3f ms (QPainter into a QImage alone: %.3f ms; goal under 1 ms)\n",
           Median(paint), Median(painter));
    printf("Select All on 2048 lines, one call: %.2f ms (line by line: %.2f ms; goal under 20 ms)\n", Median(all),
           Median(oneByOne));
    return 0;
}
