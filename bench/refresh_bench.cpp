// How long a Refresh of 2048 recordings takes to fill the main window's list
// (limit: 300 ms), from the click to the last line shown, against recsim on
// loopback: on real Qt widgets (offscreen) and on the in-memory windows,
// beside the list exchange alone (connect, SHOWING, the reply parsed, no
// window). Each figure is the median of the runs. recsim answers a command
// once its bytes are in (no wait for quiet: the client sends no line end);
// the exchange alone shows the server's share.
// Usage: refresh_bench [RUNS]
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Timing.h"
#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/MainWindow.h"
#include "desktop/net/ClientReport.h"
#include "desktop/net/ServerClient.h"
#include "desktop/qtui/QtWindow.h"
#include "desktop/ui/MemoryWindow.h"

// Starts one recsim child on a free port with a prepared list reply, then times three series
// against it in turn: the list exchange by itself, the main window's controller on Qt windows, and
// the same controller on in-memory windows. The reply and settings files are written to a
// temporary directory before the child and the controllers that use them start. Runs that list the
// wrong number of recordings are counted rather than ending the benchmark, and they decide the
// exit code. The child and the directory stay until the last series is over.
extern char** environ;

using namespace vexlin;
using bench::Clock;
using bench::Median;

namespace {

constexpr size_t kShows = 2048;

// A list reply of `kShows` records, each short enough that all of them fit
// the most of a reply the client keeps.
std::string ListReply() {
    std::string reply;
    // Numbers run from 1001 to 3048, always four digits, so each record is 46 bytes and the whole
    // reply 94,208. A larger kShows or longer fields must still fit what the client keeps.
    for (size_t i = 0; i < kShows; ++i) {
        std::string n = std::to_string(1001 + i);
        reply += "<Title>:<S" + n + "><TyStream>:<" + n + "><FSID>:<" + n + ">\n";
    }
    return reply;
}

// The defaults stand for a server that did not start; main tests only the port.
struct Recsim {
    pid_t pid = -1;
    uint16_t port = 0;
};

// The child is asked for port 0 and names the port it really got in its first output line, which
// is read back through a pipe. Any failure on the way leaves port at 0.
Recsim StartRecsim(const std::string& directory, const std::string& replyFile) {
    std::string recsim = std::string(VEXLIN_BIN_DIR) + "/recsim";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    const char* args[] = {recsim.c_str(), "--port", "0", "--list-reply", replyFile.c_str(), directory.c_str(), nullptr};
    Recsim server;
    if (posix_spawn(&server.pid, recsim.c_str(), &actions, nullptr, const_cast<char**>(args), environ) != 0)
        server.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end: otherwise read would never see end of file
    // if recsim exited without printing a line.
    close(pipeFds[1]);
    std::string line;
    char c;
    while (server.pid > 0 && line.size() < 200 && read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
    close(pipeFds[0]);
    unsigned port = 0;
    // %*s skips the address without storing it, so a match counts as 1, for the port alone.
    if (sscanf(line.c_str(), "recsim listening on %*s port %u", &port) == 1) server.port = uint16_t(port);
    return server;
}

// Throws away everything the exchange reports, so that the first series holds no display work.
struct Quiet : net::ClientReport {
    void log(const std::string&) override {}
    void status(const std::string&) override {}
    void clearShowLines() override {}
    void addShowLine(const std::string&) override {}
    void warning(const std::string&) override {}
    void refreshFreeSpace() override {}
    void progress(uint64_t) override {}
};

mainwin::MainEnvironment Environment(const std::string& directory, uint16_t port) {
    mainwin::MainEnvironment environment;
    // The directory is captured by value because the callback is kept in the returned environment
    // and may run after the caller's string is gone.
    environment.startup.workingDirectory = [directory]() -> std::optional<std::string> { return directory; };
    environment.serverPort = port;
    return environment;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0, which is raised to 1, so each series has at least one
    // figure.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    // Must come before QApplication, which picks its platform when constructed. The final 0 keeps
    // a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication application(argc, argv);

    char pattern[] = "/tmp/vexlin-refresh-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern);
    const std::string replyFile = directory + "/list.txt";
    // The temporary stream closes at the end of the statement, so the reply is written out before
    // recsim is given the file.
    std::ofstream(replyFile) << ListReply();
    // No Donations window at the first start.
    std::ofstream(directory + "/Vexlin.ini") << "ADDR:127.0.0.1\r\nLDIR:" << directory << "\r\nNUMRUNS:1\r\n";
    Recsim server = StartRecsim(directory, replyFile);
    if (server.port == 0) {
        fprintf(stderr, "refresh_bench: recsim did not start\n");
        return 1;
    }
    int failures = 0;

    std::vector<double> alone;
    for (int i = 0; i < runs; ++i) {
        net::ShowList list;
        Quiet quiet;
        Clock::time_point start = Clock::now();
        net::fetch_show_list({"127.0.0.1", server.port}, &list, quiet);
        alone.push_back(bench::Since(start));
        // The result of the fetch is judged by the count alone, outside the timed part.
        if (list.count != kShows) ++failures;
    }

    std::vector<double> qt;
    {
        qtui::QtWindowSystem system(app::DesktopResources());
        auto made = std::make_unique<mainwin::maindlgController>(Environment(directory, server.port));
        // The pointer is taken before ownership moves into the window system; the loop needs it to
        // send clicks and to ask whether a listing is still running.
        mainwin::maindlgController* controller = made.get();
        ui::Window* main = system.createModeless(app::dlg::Main, std::move(made), nullptr);
        main->setText(app::mainid::Address, "127.0.0.1");
        // Lets the work of opening the window finish before the first timed run.
        QApplication::processEvents();
        for (int i = 0; i < runs; ++i) {
            Clock::time_point start = Clock::now();
            // The click goes straight to the controller, so no mouse event is part of the figure.
            // The event loop then turns until listing() is false.
            controller->command(app::mainid::Refresh, ui::notify::Clicked);
            while (controller->listing()) QApplication::processEvents(QEventLoop::AllEvents, 1);
            qt.push_back(bench::Since(start));
            if (main->listCount(app::mainid::ShowList) != int(kShows)) ++failures;
        }
        main->endDialog(0);
        QApplication::processEvents();
    }

    std::vector<double> memory;
    {
        ui::MemoryWindowSystem system(app::DesktopResources());
        auto made = std::make_unique<mainwin::maindlgController>(Environment(directory, server.port));
        mainwin::maindlgController* controller = made.get();
        ui::Window* main = system.createModeless(app::dlg::Main, std::move(made), nullptr);
        main->setText(app::mainid::Address, "127.0.0.1");
        for (int i = 0; i < runs; ++i) {
            Clock::time_point start = Clock::now();
            controller->command(app::mainid::Refresh, ui::notify::Clicked);
            // The in-memory system has its own pump, so the same end condition is handed to it
            // instead of turning Qt's event loop.
            system.pumpUntil([&] { return !controller->listing(); }, 10000);
            memory.push_back(bench::Since(start));
            if (main->listCount(app::mainid::ShowList) != int(kShows)) ++failures;
        }
        main->endDialog(0);
    }

    kill(server.pid, SIGTERM);
    // Waiting after the signal reaps the child, so it does not stay behind as a zombie.
    waitpid(server.pid, nullptr, 0);
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing before the figures are printed.
    std::filesystem::remove_all(directory, ignored);

    printf("Refresh of %zu recordings, median of %d runs:\n", kShows, runs);
    printf("| list exchange alone (connect, SHOWING, parse) | %.1f ms | - |\n", Median(alone));
    printf("| Refresh to the list filled, Qt widgets (offscreen) | %.1f ms | under 300 ms |\n", Median(qt));
    printf("| Refresh to the list filled, in-memory windows | %.1f ms | under 300 ms |\n", Median(memory));
    if (failures) fprintf(stderr, "refresh_bench: %d runs did not list %zu recordings\n", failures, kShows);
    return failures ? 1 : 0;
}
