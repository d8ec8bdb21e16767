// A fresh directory under /tmp for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// Gives a test a private directory: the constructor makes it, write() and read() move whole files
// in and out in binary mode, and the destructor takes the tree away.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vexlin-app-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() {
        // Errors are dropped, since an exception leaving a destructor would end the process. The
        // owner's rights come back first so that removal can enter the directory.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        std::ofstream(*this / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(*this / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};
