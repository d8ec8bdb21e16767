// Runs a program with its output captured in a temporary file.
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

// Runs a program to its end and returns its exit code with everything it printed. Output goes to a
// file instead of a pipe, so a program that prints a lot can't block while the caller waits for
// it. The file is read after the wait and then removed.
extern char** environ;

namespace vexlin::test {

RunResult RunProgram(const std::vector<std::string>& args, const std::string& inputPath,
                     const std::vector<std::string>& extraEnvironment)
{
    // A capture file per run: CTest runs the test programs side by side.
    static std::atomic<int> runs{0};
    const std::string outputPath = (std::filesystem::temp_directory_path() /
                                    ("run_" + std::to_string(getpid()) + "_" + std::to_string(runs++) + ".txt"))
                                       .string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This must follow the opening of descriptor 1: sharing it gives both streams one file
    // position, so errors and output appear in the order written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (const std::string& e : extraEnvironment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    RunResult result;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal has no exit code and is reported as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    {
        // The inner block closes the file before it is removed.
        std::ifstream in(outputPath, std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(outputPath);
    return result;
}

// command is built into the shell, hence the sh; it exits with 0 when the name is found.
bool OnPath(const std::string& program) { return RunProgram({"sh", "-c", "command -v " + program}).exitCode == 0; }

} // namespace vexlin::test
