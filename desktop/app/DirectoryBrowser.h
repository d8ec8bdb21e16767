// Directory browsing shared by both pickers: a current directory (empty for
// the top, where the list holds "/", else a path ending in "/"), entering a
// line of the directory list, and reading a directory.
#pragma once

#include <string>
#include <vector>

namespace vexlin::app {

inline constexpr const char* kParentLine = "..";
inline constexpr const char* kRootLine = "/";

class DirectoryBrowser {
public:
    explicit DirectoryBrowser(std::string start = {});

    const std::string& current() const { return current_; }
    bool atTop() const { return current_.empty(); }

    // A line of the directory list: "..", "/" at the top, or a subdirectory.
    void enter(const std::string& line);
    void up(); // as ".."

private:
    std::string current_;
};

struct DirectoryListing {
    bool readable = false;
    std::vector<std::string> directories; // "." and ".." left out
    std::vector<std::string> files;       // names that end in one of the extensions
};

// Reads `directory`; with no extensions no files are collected.
DirectoryListing ReadDirectory(const std::string& directory, const std::vector<std::string>& extensions);

bool EndsWithNoCase(const std::string& name, const std::string& ending);

} // namespace vexlin::app
