// Running a program from a test, its standard output and error captured
// together.
#pragma once

#include <string>
#include <vector>

namespace vexlin::test {

struct RunResult {
    int exitCode = -1000; // -1000: it could not be started; -1: a signal ended it
    std::string output;   // standard output and error together
};

// Runs args[0] (looked up in PATH when the name has no "/") with an argument
// vector, no shell, standard input from `inputPath` and `extraEnvironment`
// ("NAME=value") added to the test's own environment.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& inputPath = "/dev/null",
                     const std::vector<std::string>& extraEnvironment = {});

// Whether the shell finds `program`.
bool OnPath(const std::string& program);

} // namespace vexlin::test
