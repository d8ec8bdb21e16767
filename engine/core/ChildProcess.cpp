/*
 * Looks up helper programs and runs them as child processes, blocking the caller until they end.
 * Both ways of running build a null-terminated argument vector, spawn the child and leave it to
 * one shared wait to record an exit status or a signal. The collecting one also puts a pipe on the
 * child's output and must read it to the end before waiting, since a child facing a full pipe
 * would never finish. Failures are reported in the returned ChildRun.
 */
#include "engine/core/ChildProcess.h"

#include "engine/core/ProgramDirectory.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vexlin {

namespace {

constexpr size_t kOutputTail = 4096;

// The pointers refer to the strings in `args`, which must outlive the vector and stay unchanged.
std::vector<char*> ArgumentVector(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Waits for the child and fills in how it ended.
void WaitForChild(pid_t pid, ChildRun& run)
{
    int status = 0;
    // A signal may interrupt the wait, which is then repeated so that the child is still reaped.
    // On another error `started` is taken back, which makes succeeded() false.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.error = std::strerror(errno);
            run.started = false;
            return;
        }
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
}

} // namespace

std::string FindHelperProgram(const std::string& programDirectory, const std::string& name)
{
    if (!programDirectory.empty() && IsExecutableFile(programDirectory + "/" + name))
        return programDirectory + "/" + name;
    // An empty entry means the working directory; a helper is never taken
    // from there.
    return FindOnPath(name, false);
}

ChildRun RunChildProgram(const std::vector<std::string>& args)
{
    ChildRun run;
    if (args.empty()) {
        run.error = "no program given";
        return run;
    }
    int pipeEnds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies dup2 makes as
    // standard output and error stay open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);

    std::vector<char*> argv = ArgumentVector(args);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or read() below would never report the end of the
    // output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        // posix_spawn returns the error number itself, so errno is not consulted.
        run.error = std::strerror(spawned);
        return run;
    }
    run.started = true;

    char buffer[4096];
    for (;;) {
        ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        run.outputTail.append(buffer, static_cast<size_t>(got));
        // Trimming only beyond 8192 bytes avoids moving the text after each read; the cut after
        // the loop brings the rest down to 4096.
        if (run.outputTail.size() > 2 * kOutputTail)
            run.outputTail.erase(0, run.outputTail.size() - kOutputTail);
    }
    close(pipeEnds[0]);
    if (run.outputTail.size() > kOutputTail)
        run.outputTail.erase(0, run.outputTail.size() - kOutputTail);
    WaitForChild(pid, run);
    return run;
}

ChildRun RunAttachedProgram(const std::vector<std::string>& args)
{
    ChildRun run;
    if (args.empty()) {
        run.error = "no program given";
        return run;
    }
    std::vector<char*> argv = ArgumentVector(args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        run.error = std::strerror(spawned);
        return run;
    }
    run.started = true;
    WaitForChild(pid, run);
    return run;
}

} // namespace vexlin
