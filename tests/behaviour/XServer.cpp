// The suite's own X server: Xvfb on a display it picks itself (-displayfd),
// so that runs side by side never meet, with a small window manager, and
// the programs the xvfb side runs against it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include "tests/behaviour/Sides.h"

extern char** environ;

namespace vexlin::behaviour {

namespace {

// Returns the child's pid, or -1 when it could not be started. The pointers in args lead into
// argv's strings, which outlive the call, and the list must end with a null. The child gets the
// environment as it is now, including a DISPLAY set earlier.
int Spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Output and errors of the helpers go nowhere.
int SpawnQuiet(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Stop(int pid) {
    // A pid of 0 or -1 must not reach kill(), where it means a whole process group or every
    // process that may be signalled.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Up to 200 waits of 10 ms, about two seconds, for a clean exit before SIGKILL. waitpid also
    // reaps the child, so no zombie stays.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int RunWhilePumping(const std::vector<std::string>& argv, bool pump) {
    int pid = SpawnQuiet(argv);
    if (pid < 0) return -1;
    int status = 0;
    for (;;) {
        int done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return -1;
        // Pumping lets this process's own windows react while the program runs. Without an
        // application object there is nothing to pump, so it sleeps.
        if (pump && QCoreApplication::instance()) QApplication::processEvents(QEventLoop::AllEvents, 2);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A program ended by a signal gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

XServer::XServer() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        problem_ = "no pipe";
        return;
    }
    // Only the read end is closed in the child: Xvfb must inherit the write end, whose number it
    // gets as an argument.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    serverPid_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                        "tcp", "-noreset"},
                       &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy of the write end closed, an Xvfb that exits early ends the read at once
    // instead of leaving poll to time out.
    close(pipeFds[1]);
    if (serverPid_ < 0) {
        close(pipeFds[0]);
        problem_ = "Xvfb is not installed";
        return;
    }
    std::string number;
    // The display number comes as a line of text, read byte by byte with up to ten seconds for
    // each: "99" and a newline give display 99 and DISPLAY ":99".
    pollfd wait{pipeFds[0], POLLIN, 0};
    char c;
    while (poll(&wait, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) {
        problem_ = "Xvfb did not start";
        Stop(serverPid_);
        serverPid_ = -1;
        return;
    }
    display_ = std::stoi(number);
    // Set before the manager and the tools start, as they find the server through the inherited
    // DISPLAY.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    managerPid_ = SpawnQuiet({"openbox", "--sm-disable"});
    // The manager is there once it names itself on the root window.
    bool managed = false;
    // The sleeps alone add up to five seconds (500 times 10 ms). A failure here sets problem_ but
    // leaves running() true, so the two have to be checked separately.
    for (int i = 0; i < 500 && managerPid_ > 0 && !managed; ++i) {
        managed = RunWhilePumping({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}, false) == 0;
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!managed) problem_ = "no window manager (openbox) on the X server";
    else if (RunWhilePumping({"xdotool", "version"}, false) != 0) problem_ = "xdotool is not installed";
    // The keyboard's repeat, fixed: the first after 660 ms, then 25 a second.
    RunWhilePumping({"xset", "r", "rate", "660", "25"}, false);
}

XServer::~XServer() {
    // The manager goes first, while its server still runs; Stop ignores a pid left at -1.
    Stop(managerPid_);
    Stop(serverPid_);
}

} // namespace vexlin::behaviour
