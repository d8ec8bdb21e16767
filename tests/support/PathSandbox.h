// A fresh folder for a test that changes PATH or the working directory:
// both are put back, and the folder removed, when the sandbox goes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlin::test {

class PathSandbox {
public:
    explicit PathSandbox(const std::string& name)
        : root(std::filesystem::canonical(std::filesystem::temp_directory_path()) /
               (name + "_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        savedCwd_ = std::filesystem::current_path();
    }
    ~PathSandbox()
    {
        ::setenv("PATH", savedPath_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::current_path(savedCwd_, ignored);
        std::filesystem::remove_all(root, ignored);
    }
    PathSandbox(const PathSandbox&) = delete;
    PathSandbox& operator=(const PathSandbox&) = delete;

    const std::filesystem::path root;

private:
    std::string savedPath_;
    std::filesystem::path savedCwd_;
};

} // namespace vexlin::test
