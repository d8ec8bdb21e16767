// Opens each small window of the desktop program and saves a PNG of it, so
// that the windows can be seen without a display. On the offscreen platform
// (the default) a picture is the window inside its frame; under an X server
// with a window manager (scripts/window-shots.sh) it is what the screen
// shows, the manager's frame and title bar included. Usage: window_shots
// [OUTPUT_DIR]
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/app/DesktopResources.h"
#include "desktop/app/SmallWindows.h"
#include "desktop/dvd/MenuDialog.h"
#include "desktop/dvd/MenuRender.h"
#include "desktop/mainwin/MainWindow.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/qtui/WindowShots.h"

using namespace vexlin;

// Handed to posix_spawn in StartSimulator, so that a simulator runs with this program's own
// environment.
extern char** environ;

namespace {

// A relative path is taken from the directory the program was started in; main replaces it before
// the first picture is saved.
std::string outputDir = "docs/windows";
// Counts the pictures that could not be made or written, here and in the two functions that start
// a simulator. The run goes on after a failure, and main turns the count into the exit status.
int failures = 0;

// Events are handled before the picture is taken, so that changes the caller has just made to the
// controls are on the window by then.
void Save(qtui::QtWindow& window, const char* name) {
    QApplication::processEvents();
    if (!qtui::SaveWindowShot(window, outputDir, name, "window_shots")) ++failures;
}

void Click(qtui::QtWindow& window, int id) {
    // The cast gives null for an id without a control and for a control that is not a button, and
    // then nothing happens. click() runs the button's handlers before it returns, so the caller
    // can go on with the result.
    if (auto* button = qobject_cast<QAbstractButton*>(window.control(id))) button->click();
}

// A small tree of recordings to browse.
std::string MakeSampleTree() {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vexlin-shots-XXXXXX"; // removed at the end
    std::string root = mkdtemp(pattern);
    // The slash at the end matters: names are appended to the path directly, and main cuts
    // "Recordings/" off the end by its length to get back to the root.
    std::string shows = root + "/Recordings/";
    mkdir((root + "/Recordings").c_str(), 0755);
    for (const char* dir : {"Cartoons", "Movies", "News", "Old Seasons"}) mkdir((shows + dir).c_str(), 0755);
    // Name and size in bytes. 700L << 20 is 700 MiB, or 734,003,200 bytes; 2100L << 20 is
    // 2,202,009,600, which no longer fits a signed 32-bit number, hence the long.
    const std::pair<const char*, long> files[] = {
        {"Nature Hour-Deep Sea.ty", 1800L << 20}, {"Evening News.ty", 700L << 20},
        {"Cooking-Pasta Night.TY+", 950L << 20},  {"Space Walk.vob", 2100L << 20},
        {"Space Walk.vob.chp", 1L << 10},        {"Late Show.ty.bak", 10L << 20},
        {"Mystery Theatre.mpg", 1200L << 20}};
    for (const auto& [name, size] : files) {
        std::ofstream out(shows + name);
        out.close();
        // Stretches the empty file to its listed size without writing any data, so that the list
        // shows the sizes of real recordings at next to no cost.
        if (truncate((shows + name).c_str(), size) != 0) perror("truncate");
    }
    return shows;
}

void RemoveTree(const std::string& root) {
    std::error_code ignored;
    // A recursive delete, so it runs only for a path with the prefix MakeSampleTree uses. The
    // error code picks the overload that reports errors instead of throwing, and a tree that
    // cannot be removed does not change the exit status.
    if (root.starts_with("/tmp/vexlin-shots-")) std::filesystem::remove_all(root, ignored);
}


// A simulator from the build's program folder (recsim, telsim) on a free
// loopback port, its first line read for the port: its pid and port, or pid -1.
std::pair<pid_t, uint16_t> StartSimulator(const std::string& name, std::vector<std::string> args) {
    std::string program = std::string(VEXLIN_BIN_DIR) + "/" + name;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {-1, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions are carried out in the child in the order they are added: the pipe's write end
    // first becomes its standard output, then both original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    // By convention argv[0] is the program itself. The insertion has to come before the pointers
    // below are collected, since it moves the strings they point into.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child now holds the only write end. With this copy left open, the read below would wait
    // forever on a simulator that exits without printing a line.
    close(pipeFds[1]);
    std::string line;
    // Read a byte at a time up to the newline, the end of the pipe or 200 characters, whichever
    // comes first; a failed spawn skips the loop.
    char c;
    while (pid > 0 && line.size() < 200 && read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipeFds[0]);
    unsigned port = 0;
    if (pid > 0 && sscanf(line.c_str(), (name + " listening on %*s port %u").c_str(), &port) != 1) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return {-1, 0};
    }
    return {pid, uint16_t(port)};
}

std::pair<pid_t, uint16_t> StartRecsim(const std::string& directory) {
    // Port 0 asks for any free port, so that runs side by side do not collide; the real number
    // comes back through the line StartSimulator reads.
    return StartSimulator("recsim", {"--port", "0", directory});
}

// The recordings recsim lists for the picture: empty files of the sizes a
// TiVo's recordings have, their guide data in the sidecar beside each.
void MakeServedRecordings(const std::string& served) {
    struct Show {
        const char* file;
        long megabytes;
        const char* sidecar;
    };
    const Show shows[] = {
        {"Nature_Hour-Deep_Sea", 1800, "Station: KQED\nDate: 01/04\nDay: Sun\nYear: 1/4/04\n"},
        {"Evening_News", 700, "Station: KTVU\nDate: 01/05\nDay: Mon\nYear: 1/5/04\n"},
        {"Cooking-Pasta_Night", 950, "Station: FOOD\nDate: 01/06\nDay: Tue\nYear: 1/6/04\n"},
        {"Mystery_Theatre-The_Locked_Room", 1200, "Station: PBS\nDate: 01/07\nDay: Wed\nYear: 1/7/04\n"},
        {"Space_Walk-Live_from_Orbit", 2100, "Station: NASA\nDate: 01/08\nDay: Thu\nYear: 1/8/04\n"},
        {"Cartoons-Saturday_Morning", 450, "Station: KTVU\nDate: 01/10\nDay: Sat\nYear: 1/10/04\n"},
    };
    mkdir(served.c_str(), 0755);
    for (const Show& show : shows) {
        std::string base = served + "/" + show.file;
        // The temporary stream is closed at the end of the statement, which puts the text on disk.
        // The .ty file is made the same way first, because truncate needs a file that exists.
        std::ofstream(base + ".txt") << show.sidecar;
        std::ofstream(base + ".ty").close();
        if (truncate((base + ".ty").c_str(), show.megabytes << 20) != 0) perror("truncate");
    }
}

// Starts the server, fills and saves the window, then takes both down again. It also leaves the
// Served folder behind, which SaveServerWindow hands to telsim.
void SaveMainWindow(qtui::QtWindowSystem& system, const std::string& root) {
    const std::string served = root + "/Served";
    MakeServedRecordings(served);
    auto [server, port] = StartRecsim(served);
    if (server < 0) {
        fprintf(stderr, "window_shots: recsim did not start: no picture of the main window\n");
        ++failures;
        return;
    }
    // The first start's Donations window is left out of the picture.
    std::ofstream(root + "/Vexlin.ini") << "ADDR:127.0.0.1\r\nLDIR:/home/me/tivo\r\nNUMRUNS:1\r\n";
    mainwin::MainEnvironment environment;
    // The root is captured by value, because the environment moves into the controller and the
    // function may be called at any time the controller lives.
    environment.startup.workingDirectory = [root]() -> std::optional<std::string> { return root; };
    // A fixed 212 GiB, so that the picture does not change with the free space of the machine it
    // is made on.
    environment.startup.freeBytes = [](const std::string&) -> std::optional<uint64_t> { return 212ull << 30; };
    environment.serverPort = port;
    auto made = std::make_unique<mainwin::maindlgController>(std::move(environment));
    // Taken before the controller is moved into the window, which owns it from then on; the
    // pointer is good only until the window ends.
    mainwin::maindlgController* controller = made.get();
    ui::Window* main = system.createModeless(app::dlg::Main, std::move(made), nullptr);
    controller->command(app::mainid::Refresh, ui::notify::Clicked);
    // The listing arrives through the event loop, so events must be handled while waiting. The
    // count bounds the wait: 5000 rounds with 1 ms of sleep each are at least five seconds.
    for (int i = 0; i < 5000 && controller->listing(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        usleep(1000);
    }
    main->listSelect(app::mainid::ShowList, 1, true);
    // Several rounds, because handling one event may post others, such as the repaint that follows
    // a changed selection.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    Save(*static_cast<qtui::QtWindow*>(main), "main");
    // The window goes, and the events that come of it are handled, before the server it talks to
    // is stopped.
    main->endDialog(0);
    QApplication::processEvents();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

// The server output window of "&Start harvestd" against telsim, which
// starts recsim as the TiVo's shell starts the server; the negotiation shown
// at verbosity 1.
void SaveServerWindow(qtui::QtWindowSystem& system, const std::string& root) {
    // The arguments before "--" are for telsim; those after it have the form StartRecsim gives to
    // recsim, with the folder SaveMainWindow has filled.
    auto [telsim, port] = StartSimulator("telsim", {"--port", "0", "--", "--port", "0", root + "/Served"});
    if (telsim < 0) {
        fprintf(stderr, "window_shots: telsim did not start: no picture of the server output window\n");
        ++failures;
        return;
    }
    // Opening the stream empties the file, so the settings written for the main window's picture
    // are replaced, not added to.
    std::ofstream(root + "/Vexlin.ini") << "ADDR:127.0.0.1\r\nLDIR:/home/me/tivo\r\nNUMRUNS:1\r\nSERVERRECT:40,40,420,300\r\n";
    mainwin::MainEnvironment environment;
    environment.startup.workingDirectory = [root]() -> std::optional<std::string> { return root; };
    environment.startup.freeBytes = [](const std::string&) -> std::optional<uint64_t> { return 212ull << 30; };
    environment.telnet.telnetPort = port;
    auto made = std::make_unique<mainwin::maindlgController>(std::move(environment));
    mainwin::maindlgController* controller = made.get();
    ui::Window* main = system.createModeless(app::dlg::Main, std::move(made), nullptr);
    // Chosen before the server is started, so that the output has the negotiation in it from the
    // beginning.
    controller->command(app::cmd::Verbose1, ui::notify::Clicked);
    controller->command(40114, ui::notify::Clicked); // "&Start harvestd"
    const mainwin::ServerSession* session = controller->server();
    // The session's window is asked for on each call, since it can still be null while the start
    // is under way; a null window counts as not shown.
    auto shown = [&] {
        ui::Window* w = session->window();
        return w && w->text(app::ctl::ServerText).find("recsim listening") != std::string::npos;
    };
    for (int i = 0; i < 5000 && !shown(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        usleep(1000);
    }
    // The awaited text need not be the last. These 50 rounds sleep 2 ms each, which gives at least
    // another 100 ms for lines that follow it.
    for (int i = 0; i < 50; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 2);
        usleep(2000);
    }
    // Asked again because the wait above also ends when its rounds run out.
    if (shown()) Save(*static_cast<qtui::QtWindow*>(session->window()), "server-output");
    else fprintf(stderr, "window_shots: the server's output never came\n"), ++failures;
    controller->close();
    (void)main;
    QApplication::processEvents();
    kill(telsim, SIGTERM);
    waitpid(telsim, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) outputDir = argv[1];
    qtui::PrepareWindowShots();
    QApplication application(argc, argv);
    // A folder that cannot be made is not reported here: the saves into it fail and are counted
    // one by one.
    std::error_code ignored;
    std::filesystem::create_directories(outputDir, ignored);
    std::string shows = MakeSampleTree();

    qtui::QtWindowSystem system(app::DesktopResources());
    // Every message box is answered with OK at once, so that none waits for a user who is not
    // there.
    system.setBoxHook([](const std::string&, const std::string&, uint32_t) { return ui::result::Ok; });
    // Runs for each window as it is shown: it fills in sample input, saves the picture and closes
    // the window through its controller. The calls further down only open the windows one after
    // another.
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
            // Index -1 stands for all lines: the selection is cleared first, so that the picture
            // has just the first line selected.
            window.listSelect(app::ctl::FileList, -1, false);
            window.listSelect(app::ctl::FileList, 0, true);
            // This dialog is opened twice below. The title "Create DVD (.VOB/.CHP Files)" has
            // "Create" in it and the split title has not, so the second picture does not overwrite
            // the first.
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
        case app::dlg::MakeMenu: {
            // Three VOBs named after their files, the second being edited.
            window.setText(app::menuid::IsoLocation, "/home/me/dvd");
            window.setText(app::menuid::MenuTitle, "Space Week");
            window.controller().command(app::menucmd::AutoAssign, ui::notify::Clicked);
            window.listSetCurrent(app::menuid::Elements, 1);
            // The controller is told of the new current line directly, as a user's choice would
            // tell it, so that the fields follow the second element.
            window.controller().command(app::menuid::Elements, ui::notify::SelChange);
            Save(window, "make-menu");
            break;
        }
        // These cases return instead of breaking, which skips the close below and leaves the
        // window open for the code that saves it later.
        case app::dlg::Status: return; // saved below, once its lines are in
        case app::dlg::Main: return;   // likewise
        case app::dlg::ServerOutput: return; // once the server's output is in
        }
        window.controller().close();
    });

    // A copy is passed, so that `shows` remains the sample tree's path whatever the dialog does
    // with its argument.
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
    // The menu renderer's preview of a small DVD: the dialog's default layout.
    dvd::DvdJob menu;
    menu.header.title = "My Recordings";
    for (const char* title : {"Nature Hour: Deep Sea", "Evening News", "Space Walk", "Bonus Interview"}) {
        menu.vobs.push_back(shows + title + ".vob");
        dvd::MenuElement element;
        element.title = title;
        // The index of the VOB pushed just above: 0 for the first title, 3 for the last.
        element.vob = static_cast<int>(menu.vobs.size()) - 1;
        menu.elements.push_back(element);
    }
    app::show_preview(system, nullptr, dvd::MenuPreviewPainter(menu));

    app::Settings settings;
    const std::string tivo = "/home/me/tivo/";
    dvd::openMenuDialog(system, nullptr, tivo,
                        {tivo + "Space Walk.vob", tivo + "Mystery Theatre.vob", tivo + "Launch Day.vob"},
                        {settings, shows, {}});

    ui::Window* status = app::show_status(system, nullptr);
    for (const char* line : {"Rendering the menu picture", "Encoding the menu video", "Adding the highlight",
                             "Authoring the title sets"})
        status->post({app::statusmsg::AddLine, 0, 0, line});
    // Posted messages wait for the event loop, so the lines are in the window only after the
    // rounds of processEvents below.
    status->post({app::statusmsg::RemoveFirst, 0, 0, ""});
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    Save(*static_cast<qtui::QtWindow*>(status), "status");
    status->endDialog(0);
    QApplication::processEvents();

    // The main window as it looks after a list refresh from recsim.
    SaveMainWindow(system, shows.substr(0, shows.size() - std::string("Recordings/").size()));
    // Must follow SaveMainWindow, which makes the Served folder. From
    // "/tmp/vexlin-shots-ab12cd/Recordings/" the cut leaves "/tmp/vexlin-shots-ab12cd/", with its
    // slash.
    SaveServerWindow(system, shows.substr(0, shows.size() - std::string("Recordings/").size()));

    // The slash before "Recordings" is cut as well, so the root goes in without one at its end; by
    // now both simulators have been stopped.
    RemoveTree(shows.substr(0, shows.size() - std::string("/Recordings/").size()));
    return failures ? 1 : 0;
}
