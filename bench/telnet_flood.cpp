// A flood of server output through "&Start harvestd": telsim prints N bytes
// after the start command and the server output window (real Qt windows,
// offscreen) shows them. Prints the time until the last line is shown, the
// longest the window's event loop went without a turn, and the growth of
// peak memory; beside it, the same flood read from telsim by a bare socket
// loop (what loopback and telsim cost by themselves).
// Usage: telnet_flood [BYTES]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/MainWindow.h"
#include "desktop/qtui/QtWindow.h"

// Runs the same flood twice, each time from a telsim child of its own: first into a plain socket
// loop, then through the main window's controller into the server output window. The first child
// is stopped before the second starts, so the two never compete for the machine. In the window run
// one event loop does the work, while a timer on that loop measures its longest pause. Both sides
// take the text "flood done" as the end, and the exit code tells whether the window showed it.
extern char** environ;

using namespace vexlin;

namespace {

// Reads the kernel's high-water mark of resident memory, or gives -1 if the line is missing. The
// mark does not fall when memory is freed, so a difference of two readings shows only growth
// beyond the earlier peak.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::pair<pid_t, uint16_t> StartTelsim(const std::string& bin, uint64_t bytes, const std::string& served) {
    std::string program = bin + "/telsim";
    std::vector<std::string> args = {program, "--port", "0", "--flood-bytes", std::to_string(bytes), "--", "--port",
                                     "0", served};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // null after them ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {-1, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, a child that dies early gives end of file instead of a read that
    // blocks forever.
    close(fds[1]);
    std::string line;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    // Stays 0 if the line does not match, which main takes as a failed start.
    unsigned port = 0;
    sscanf(line.c_str(), "telsim listening on %*s port %u", &port);
    return {pid, uint16_t(port)};
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The bare reader: answers the two options, sends the command, reads until
// the flood's last line.
double BareRead(uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return -1;
    // Started after the connection is made, so connecting is not in the figure.
    QElapsedTimer clock;
    clock.start();
    unsigned char command[3];
    for (int i = 0; i < 2; ++i) {
        // A telnet option command is three bytes, and MSG_WAITALL keeps a split one from being
        // taken as whole.
        if (recv(s, command, 3, MSG_WAITALL) != 3) return -1;
        // Refuses either kind of offer: DO (253) is answered with WONT (252), anything else with
        // DONT (254). So 255 253 1 goes back as 255 252 1.
        command[1] = command[1] == 253 ? 252 : 254;
        send(s, command, 3, 0);
    }
    const std::string start = "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl\r\n";
    send(s, start.data(), start.size(), 0);
    std::string tail;
    char buffer[65536];
    ssize_t got;
    while ((got = recv(s, buffer, sizeof buffer, 0)) > 0) {
        tail.append(buffer, size_t(got));
        if (tail.find("flood done") != std::string::npos) break;
        // The last 64 bytes are kept because the marker can be split between two reads, such as
        // "flood d" and then "one". Dropping the rest keeps the search short.
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
    close(s);
    return clock.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10u << 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A write to a connection the other end has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    char pattern[] = "/tmp/telnet-flood-XXXXXX";
    const std::string root = mkdtemp(pattern);
    const std::string bin = VEXLIN_BIN_DIR;

    auto [bare, barePort] = StartTelsim(bin, bytes, root);
    const double bareSeconds = BareRead(barePort);
    Stop(bare);

    auto [telsim, port] = StartTelsim(bin, bytes, root);
    if (telsim < 0 || port == 0) return fprintf(stderr, "telnet_flood: telsim did not start\n"), 1;
    std::ofstream(root + "/Vexlin.ini") << "ADDR:127.0.0.1\r\nLDIR:" << root << "\r\nNUMRUNS:1\r\n";
    qtui::QtWindowSystem system(app::DesktopResources());
    // Answers each message box with Ok, so none waits for a user during the run.
    system.setBoxHook([](const std::string&, const std::string&, uint32_t) { return ui::result::Ok; });
    mainwin::MainEnvironment environment;
    environment.startup.workingDirectory = [root]() -> std::optional<std::string> { return root; };
    environment.telnet.telnetPort = port;
    environment.telnet.settleMilliseconds = 0;
    auto made = std::make_unique<mainwin::maindlgController>(std::move(environment));
    mainwin::maindlgController* controller = made.get();
    system.createModeless(app::dlg::Main, std::move(made), nullptr);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    // Taken after the window has opened and settled, so that the growth printed is what the flood
    // adds.
    const long peakBefore = PeakKiB();

    // The window's event loop: the longest wait between two turns.
    QElapsedTimer clock, turn;
    qint64 longestTurn = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // restart() returns the milliseconds since the last tick and begins again. Ticks at 5, 10
        // and 52 ms give a longest wait of 42; even an idle loop shows about 5, the timer's
        // interval.
        longestTurn = std::max(longestTurn, turn.restart());
    });
    clock.start();
    turn.start();
    ticker.start();
    controller->command(40114, ui::notify::Clicked); // "&Start harvestd"
    auto done = [&] {
        // The output window may not exist yet in the first turns after the command, hence the null
        // test.
        ui::Window* w = controller->server()->window();
        return w && w->text(app::ctl::ServerText).find("flood done") != std::string::npos;
    };
    while (!done() && clock.elapsed() < 300000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = clock.elapsed() / 1000.0;
    ticker.stop();
    const long peakAfter = PeakKiB();
    // Asked again because the loop also ends after 300 seconds, and asked before close(), while
    // the window's text can still be read.
    const bool shown = done();
    controller->close();
    QApplication::processEvents();
    Stop(telsim);
    std::filesystem::remove_all(root);
    // The rate is in decimal megabytes: 10,485,760 bytes in 2 s print as 5.2 MB/s.
    printf("flood of %llu bytes: shown in %.2f s (%.1f MB/s), longest event-loop wait %lld ms, peak memory "
           "%ld KiB -> %ld KiB (+%ld KiB); bare socket reader %.2f s\n",
           (unsigned long long)bytes, seconds, bytes / seconds / 1e6, (long long)longestTurn, peakBefore, peakAfter,
           peakAfter - peakBefore, bareSeconds);
    return shown ? 0 : 1;
}
