// Opens each small window of the desktop program and saves a PNG of it, so
// that the windows can be seen without a display. On the offscreen platform
// (the default) a picture is the window inside its frame; under an X server
// with a window manager (scripts/window-shots.sh) it is what the screen
// shows, the manager's frame and title bar included. Usage: window_shots
// [OUTPUT_DIR]
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/qtui/QtWindow.h"

using namespace vexlin;

namespace {

std::string outputDir = "docs/windows";
int failures = 0;

void Save(qtui::QtWindow& window, const char* name) {
    QApplication::processEvents();
    std::string path = outputDir + "/" + name + ".png";
    if (window.savePng(path)) {
        printf("%s\n", path.c_str());
    } else {
        fprintf(stderr, "window_shots: could not write %s\n", path.c_str());
        ++failures;
    }
}

void Click(qtui::QtWindow& window, int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(window.control(id))) button->click();
}

// A small tree of recordings to browse.
std::string MakeSampleTree() {
    char pattern[] = "/tmp/vexlin-shots-XXXXXX"; // removed at the end
    std::string root = mkdtemp(pattern);
    std::string shows = root + "/Recordings/";
    mkdir((root + "/Recordings").c_str(), 0755);
    for (const char* dir : {"Cartoons", "Movies", "News", "Old Seasons"}) mkdir((shows + dir).c_str(), 0755);
    const std::pair<const char*, long> files[] = {
        {"Nature Hour-Deep Sea.ty", 1800L << 20}, {"Evening News.ty", 700L << 20},
        {"Cooking-Pasta Night.TY+", 950L << 20},  {"Space Walk.vob", 2100L << 20},
        {"Space Walk.vob.chp", 1L << 10},        {"Late Show.ty.bak", 10L << 20},
        {"Mystery Theatre.mpg", 1200L << 20}};
    for (const auto& [name, size] : files) {
        std::ofstream out(shows + name);
        out.close();
        if (truncate((shows + name).c_str(), size) != 0) perror("truncate");
    }
    return shows;
}

void RemoveTree(const std::string& root) {
    std::error_code ignored;
    if (root.starts_with("/tmp/vexlin-shots-")) std::filesystem::remove_all(root, ignored);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) outputDir = argv[1];
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform warns about every window it cannot size.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (!text.contains("propagateSizeHints")) fprintf(stderr, "%s\n", qPrintable(text));
        if (type == QtFatalMsg) abort();
    });
    QApplication application(argc, argv);
    std::error_code ignored;
    std::filesystem::create_directories(outputDir, ignored);
    std::string shows = MakeSampleTree();

    qtui::QtWindowSystem system(app::DesktopResources());
    system.setBoxHook([](const std::string&, const std::string&, uint32_t) { return ui::result::Ok; });
    system.setShownHook([&](qtui::QtWindow& window) {
        switch (window.dialogId()) {
        case app::dlg::PickDirectory:
            window.listSetCurrent(app::ctl::DirList, 2);
            Save(window, "pick-directory");
            break;
        case app::dlg::PickFiles:
            for (int i = 0; i < window.listCount(app::ctl::FileList); ++i)
                if (window.listText(app::ctl::FileList, i).find(".vob") != std::string::npos)
                    window.listSelect(app::ctl::FileList, i, true);
            Click(window, app::ctl::Add);
            window.listSelect(app::ctl::FileList, -1, false);
            window.listSelect(app::ctl::FileList, 0, true);
            Save(window, window.caption().find("Create") != std::string::npos ? "pick-files-dvd" : "pick-files");
            break;
        case app::dlg::IntegerEntry:
            window.setText(app::ctl::Entry, "250");
            Save(window, "enter-integer");
            break;
        case app::dlg::StringEntry:
            Save(window, "enter-string");
            break;
        case app::dlg::Parts:
            window.listSelect(app::ctl::PartsList, 0, true);
            window.listSelect(app::ctl::PartsList, 2, true);
            Save(window, "choose-parts");
            break;
        case app::dlg::About: Save(window, "about"); break;
        case app::dlg::GettingStarted: Save(window, "getting-started"); break;
        case app::dlg::Donations: Save(window, "donations"); break;
        case app::dlg::AttachedVobs:
            window.listSetCurrent(app::ctl::VobList, 1);
            Save(window, "attached-vobs");
            break;
        case app::dlg::Preview: Save(window, "preview"); break;
        case app::dlg::Status: return; // saved below, once its lines are in
        case app::dlg::Main: return;   // likewise
        }
        window.controller().close();
    });

    std::string directory = shows;
    app::pick_directory(system, nullptr, directory);
    app::pick_files(system, nullptr, shows, "Split (.TY Files)", app::TyStreamExtensions());
    app::pick_files(system, nullptr, shows, "Create DVD (.VOB/.CHP Files)", {".vob"});
    app::enter_integer(system, nullptr);
    std::string text = "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl";
    app::enter_string(system, nullptr, text);
    app::choose_parts(system, nullptr, "Nature Hour-Deep Sea", "11,12/13");
    app::show_about(system, nullptr);
    app::show_getting_started(system, nullptr);
    app::show_donations(system, nullptr);
    std::string vobs = shows + "Space Walk.vob|" + shows + "Bonus Interview.vob|" + shows + "Credits.vob|";
    app::manage_attached_vobs(system, nullptr, vobs);
    app::show_preview(system, nullptr, [](ui::Canvas& canvas) {
        // What the menu renderer will paint here: a stand-in layout of title and buttons.
        canvas.fillRect({0, 0, canvas.width(), canvas.height()}, {16, 32, 96});
        canvas.drawText(250, 40, "Preview of the DVD menu", {255, 255, 255});
        for (int i = 0; i < 4; ++i) {
            ui::Rect cell{20, 85 + i * 60, 330, 125 + i * 60};
            canvas.frameRect(cell, {192, 192, 192});
            canvas.drawText(30, 97 + i * 60, "Menu Element " + std::to_string(i), {255, 255, 255});
        }
    });

    ui::Window* status = app::show_status(system, nullptr);
    for (const char* line : {"Rendering the menu picture", "Encoding the menu video", "Adding the highlight",
                             "Authoring the title sets"})
        status->post({app::statusmsg::AddLine, 0, 0, line});
    status->post({app::statusmsg::RemoveFirst, 0, 0, ""});
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    Save(*static_cast<qtui::QtWindow*>(status), "status");
    status->endDialog(0);
    QApplication::processEvents();

    // The main window as it looks after a list refresh ("&Help" at the bar's right end).
    ui::Window* main = system.createModeless(app::dlg::Main, std::make_unique<ui::dlgController>(), nullptr);
    main->setText(app::mainid::Address, "192.168.1.101");
    main->setText(app::mainid::LocalDir, "/home/me/tivo");
    main->setText(app::mainid::FreeSpace, "Free Space: 212 Gig");
    std::vector<std::string> listed;
    const char* rows[][5] = {{"Nature Hour", "Deep Sea", "Sun 01/05/04", "KQED", "1800"},
                             {"Evening News", "", "Mon 01/06/04", "KTVU", "700"},
                             {"Cooking", "Pasta Night", "Tue 01/07/04", "FOOD", "950"}};
    for (size_t i = 0; i < 3; ++i) {
        char line[160];
        snprintf(line, sizeof line, "%3zu %-24s %-24s %s  %-5s %5s MB", i + 1, rows[i][0], rows[i][1], rows[i][2],
                 rows[i][3], rows[i][4]);
        listed.push_back(line);
    }
    main->listSetLines(app::mainid::ShowList, listed);
    main->listSetCurrent(app::mainid::ShowList, 1);
    main->setText(app::mainid::Log, "Ready...\r\nReading list from the server...\r\n3 shows listed.\r\n");
    main->setText(app::mainid::Status, "Idle");
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    Save(*static_cast<qtui::QtWindow*>(main), "main");
    main->endDialog(0);
    QApplication::processEvents();

    RemoveTree(shows.substr(0, shows.size() - std::string("/Recordings/").size()));
    return failures ? 1 : 0;
}
