// The build's outside programs and its clean-up: runTool starts a tool with
// an argument vector and waits for it while the window goes on; the
// clean-up removes an earlier file set.
#include "desktop/dvd/DvdBuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Runs one outside program at a time and clears away what earlier runs left behind. runTool spawns
// the tool with its output on a pipe, then takes turns at draining the pipe, asking whether the
// tool has ended and calling back to the window. cleanDvdDirectory deletes the build's own files
// by name and leaves VIDEO_TS to EmptyDirectory, which calls itself for folders inside. The two
// halves share no state; runTool reports through its result, the clean-up through the host's
// boxes.
extern char** environ;

namespace vexlin::dvd {

namespace {

constexpr size_t kOutputTail = 4096;
// Also the longest time between two calls of the caller's function while the tool is silent.
constexpr int kWaitStepMs = 100;

// Empties `dir` (files deleted, folders emptied and removed); false after
// the message for the entry that could not be removed.
bool EmptyDirectory(const std::string& dir, BuildHost& host, bool report)
{
    // Never through a symbolic link: only what lies in the DVD directory is removed.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // On success the listing owns the descriptor and closedir closes it; only when fdopendir fails
    // must it be closed here.
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        if (fd >= 0)
            close(fd);
        // `report` is true for the outermost folder only. Below that the caller shows the box,
        // since a false result makes it report the folder it could not remove.
        if (report && errno == ENOENT)
            return true; // never made: nothing to empty
        if (report) {
            char text[1200];
            std::snprintf(text, sizeof text, "ERROR: Failed to open dir '%s'\n", dir.c_str());
            std::fputs(text, stdout);
            host.messageBox(text, "Vexlin DVD Cleanup", ui::box::Ok);
        }
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        // Without this the recursion would climb into the parent directory.
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        struct stat info;
        // lstat looks at the link itself, so a link to a folder is unlinked like a file and its
        // target is left alone. If lstat fails, unlink is tried and its failure reported.
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (!EmptyDirectory(path, host, false) || rmdir(path.c_str()) != 0) {
                host.messageBox("Failed to remove dir: '" + path + "'... exiting...\n", "Vexlin DVD Cleanup",
                                ui::box::Ok);
                ok = false;
                break;
            }
        } else if (unlink(path.c_str()) != 0) {
            host.messageBox("Failed to remove FILE: '" + path + "'... exiting...\n", "Vexlin DVD Cleanup",
                            ui::box::Ok);
            ok = false;
            break;
        }
    }
    closedir(listing);
    return ok;
}

} // namespace

ToolRun runTool(const std::vector<std::string>& args, const std::function<void()>& whileWaiting, bool showOutput)
{
    ToolRun run;
    if (args.empty()) {
        run.error = "no program given";
        return run;
    }
    int pipeEnds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the tool; the copies made by dup2
    // below stay open in it. Non-blocking lets the read loops stop when the pipe is empty.
    if (!showOutput && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        run.error = std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A tool that asks for input gets end of file at once and cannot wait for an answer nobody can
    // give.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!showOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    }
    // The pointers lead into `args`, which outlives the spawn; the list must end with a null
    // pointer.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number itself and does not search PATH, so args[0] has to be a path.
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go, or read would never report end of file.
    if (!showOutput)
        close(pipeEnds[1]);
    if (spawned != 0) {
        if (!showOutput)
            close(pipeEnds[0]);
        run.error = std::strerror(spawned);
        return run;
    }
    run.started = true;

    bool reading = !showOutput;
    for (;;) {
        if (reading) {
            pollfd waitFor{pipeEnds[0], POLLIN, 0};
            // Waits for output, but no longer than one step, so the checks below get their turn.
            poll(&waitFor, 1, kWaitStepMs);
            char buffer[4096];
            ssize_t got;
            while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
                run.outputTail.append(buffer, static_cast<size_t>(got));
                // Cut back only beyond twice the limit, so a talkative tool does not cause a move
                // of the text on every read.
                if (run.outputTail.size() > 2 * kOutputTail)
                    run.outputTail.erase(0, run.outputTail.size() - kOutputTail);
            }
            if (got == 0)
                reading = false; // every writer has closed: the tool is ending
        }
        int status = 0;
        // WNOHANG returns at once while the tool still runs. Only its end leaves the loop, not the
        // closing of the pipe.
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.signal = WTERMSIG(status);
            break;
        }
        // The status can't be had any more; exitCode stays -1, so succeeded() is false.
        if (ended < 0 && errno != EINTR) {
            run.error = std::strerror(errno);
            break;
        }
        if (whileWaiting)
            whileWaiting();
        // Without poll to wait in, this sleep sets the pace and keeps the loop from spinning.
        if (!reading)
            usleep(kWaitStepMs * 1000);
    }
    if (!showOutput) {
        char buffer[4096];
        ssize_t got;
        // Fetches what the tool wrote between the last read and its end, often the very error
        // message that matters.
        while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            run.outputTail.append(buffer, static_cast<size_t>(got));
        close(pipeEnds[0]);
        if (run.outputTail.size() > kOutputTail)
            run.outputTail.erase(0, run.outputTail.size() - kOutputTail);
    }
    return run;
}

int cleanDvdDirectory(const std::string& dvdDirectory, BuildHost& host)
{
    const std::string dir = BuildDirectory(dvdDirectory);
    for (const char* name : {"make.sh", "menu.bmp", "menu.m2v", "menu.mpg", "menu.yuv", "overlay.bmp"}) {
        const std::string path = dir + "/" + name;
        // A file that isn't there is as good as deleted, so a half-finished build can be cleared
        // too. The first real failure stops the clean-up.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            host.messageBox("Failed to remove FILE: '" + path + "'... exiting...\n", "Vexlin DVD Cleanup",
                            ui::box::Ok);
            return -1;
        }
    }
    return EmptyDirectory(dir + "/VIDEO_TS", host, true) ? 0 : -1;
}

} // namespace vexlin::dvd
