// A simulator as a child: spawned on a pipe, its port read from its first
// line, stopped with SIGTERM.
#include "tests/support/SimulatorProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

// Starts a child program with its standard output and error on one pipe and keeps hold of what it
// prints. The constructor blocks on the first line, which yields the port, and then hands the pipe
// to a thread that appends the rest to a log. The tests search that log through the same mutex,
// and the destructor ends the child before it joins the thread.
extern char** environ;

namespace vexlin::test {

SimulatorProcess::SimulatorProcess(std::vector<std::string> args, const std::string& name)
{
    // The pointers refer to the strings in args, this constructor's own copy, which outlives the
    // spawn call.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // With the parent's write end closed, the reads below see end of file once no child holds the
    // pipe; a failed spawn therefore leaves firstLine empty instead of blocking.
    output_ = fds[0];
    char c = 0;
    // One byte at a time, so nothing after the newline is taken from the thread that reads on.
    while (::read(output_, &c, 1) == 1 && c != '\n')
        firstLine += c;
    std::smatch match;
    if (std::regex_match(firstLine, match, std::regex(name + " listening on 127\\.0\\.0\\.1 port ([0-9]+)")))
        port = uint16_t(std::stoi(match[1]));
    drain_ = std::thread([this] {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(output_, buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.append(buffer, size_t(got));
        }
    });
}

SimulatorProcess::~SimulatorProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // The join must come before the close, since the thread still reads output_.
    if (drain_.joinable())
        drain_.join();
    if (output_ >= 0)
        ::close(output_);
}

bool SimulatorProcess::alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string SimulatorProcess::log()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

bool SimulatorProcess::waitFor(const std::string& part, int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (log().find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace vexlin::test
