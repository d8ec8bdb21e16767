// How long the file picker takes to fill from a directory of 20000 entries
// (goal: under 200 ms), on the in-memory windows and on real Qt widgets
// (offscreen), beside reading the directory alone. Each figure is the median
// of the refills (F5) measured. Usage: picker_bench [ENTRIES] [RUNS]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/DirectoryBrowser.h"
#include "desktop/app/SmallWindows.h"
#include "bench/Timing.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/MemoryWindow.h"

using namespace vexlin;
using bench::Clock;
using bench::Median;
using bench::Since;

int main(int argc, char** argv) {
    int entries = argc > 1 ? atoi(argv[1]) : 20000;
    // An odd count gives a true middle figure: of 11 sorted values Median takes index 5, with five
    // on either side.
    int runs = argc > 2 ? atoi(argv[2]) : 11;
    // The last argument 0 keeps a platform already set in the environment. This has to precede the
    // QApplication, which picks its platform when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Drops Qt's own messages so that they neither clutter the output nor add to the times;
    // installed first so that those from the QApplication's construction go too.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);

    char pattern[] = "/tmp/vexlin-picker-bench-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array; the slash lets names be
    // appended directly.
    std::string dir = std::string(mkdtemp(pattern)) + "/";
    // One entry in twenty a directory; of the files, half of the TyStream family.
    const char* extensions[] = {".ty", ".txt", ".vob", ".key", ".TY+", ".jpg"};
    int files = 0, directories = 0;
    for (int i = 0; i < entries; ++i) {
        // Creates the names out of numeric order: with 20000 entries the numbers run 0, 7919,
        // 15838, 3757. As 7919 is prime, none repeats unless the entry count is a multiple of it.
        std::string name = "Recording " + std::to_string(i * 7919 % entries);
        if (i % 20 == 0) {
            mkdir((dir + name).c_str(), 0755);
            ++directories;
        } else {
            // The unnamed stream creates an empty file and closes it at the end of the statement,
            // so no descriptors pile up.
            std::ofstream(dir + name + extensions[i % 6]);
            ++files;
        }
    }

    std::vector<double> raw, memory, qt;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        app::DirectoryListing listing = app::ReadDirectory(dir, app::TyStreamExtensions());
        // Taken while the listing is still alive, so freeing it is not counted.
        raw.push_back(Since(start));
    }

    ui::MemoryWindowSystem memorySystem(app::DesktopResources());
    size_t memoryLines = 0;
    memorySystem.onDialog(app::dlg::PickFiles, [&](ui::MemoryWindow& w) {
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            w.pressKey(ui::key::F5, app::ctl::DirList);
            memory.push_back(Since(start));
        }
        memoryLines = w.lines(app::ctl::DirList).size() + w.lines(app::ctl::FileList).size();
    });
    app::pick_files(memorySystem, nullptr, dir, "Split (.TY Files)", app::TyStreamExtensions());

    qtui::QtWindowSystem qtSystem(app::DesktopResources());
    int qtLines = 0;
    // Set before pick_files, since the refills run from inside that call, once the window is
    // shown.
    qtSystem.setShownHook([&](qtui::QtWindow& w) {
        QWidget* list = w.control(app::ctl::DirList);
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
            // sendEvent delivers before it returns and does not take ownership, so the event can
            // live on the stack.
            QApplication::sendEvent(list, &f5);
            QApplication::processEvents(); // the lists lay out and paint
            qt.push_back(Since(start));
        }
        qtLines = qobject_cast<QListWidget*>(list)->count() +
                  qobject_cast<QListWidget*>(w.control(app::ctl::FileList))->count();
        // Ends the picker from within, as no user is there to do it.
        w.controller().close();
    });
    auto firstOpen = Clock::now();
    app::pick_files(qtSystem, nullptr, dir, "Split (.TY Files)", app::TyStreamExtensions());
    // Covers the opening, all the refills and the close together, so it is no single-fill figure.
    double qtWhole = Since(firstOpen);

    printf("directory: %d entries (%d directories, %d files), %zu lines listed in memory, %d in Qt\n", entries,
           directories, files, memoryLines, qtLines);
    printf("| figure | median of %d | goal |\n|---|---|---|\n", runs);
    printf("| reading the directory alone (opendir/readdir, extension test) | %.1f ms | - |\n", Median(raw));
    printf("| fill, in-memory windows (F5) | %.1f ms | < 200 ms |\n", Median(memory));
    printf("| fill, Qt widgets offscreen (F5, laid out) | %.1f ms | < 200 ms |\n", Median(qt));
    printf("| open, %d refills and close, Qt | %.1f ms | - |\n", runs, qtWhole);
    std::filesystem::remove_all(dir);
    return 0;
}
