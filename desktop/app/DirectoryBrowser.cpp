// Walking and reading directories for the pickers.
#include "desktop/app/DirectoryBrowser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "desktop/ui/ListOrder.h"

namespace vexlin::app {

// Sets up the rule the other methods rely on: the path is empty or ends in "/". "/srv" becomes
// "/srv/".
DirectoryBrowser::DirectoryBrowser(std::string start) : current_(std::move(start)) {
    if (!current_.empty() && !current_.ends_with('/')) current_ += '/';
}

void DirectoryBrowser::up() {
    if (current_.size() <= 1) { // "/" goes back to the top
        current_.clear();
        return;
    }
    // Everything after the next-to-last "/" goes.
    size_t last = current_.find_last_of('/', current_.size() - 2);
    // The search starts before the closing "/". From "/srv/tv/" it finds index 4 and leaves
    // "/srv/"; from "tv/" it finds nothing and clears the path.
    current_.erase(last == std::string::npos ? 0 : last + 1);
}

void DirectoryBrowser::enter(const std::string& line) {
    if (line == kParentLine) {
        up();
        return;
    }
    // At the top there is no directory to append a name to, so lines other than "/" are ignored.
    if (current_.empty()) {
        if (line == kRootLine) current_ = kRootLine;
        return;
    }
    if (line.empty() || line.find('/') != std::string::npos) return; // not a name in this directory
    current_ += line + "/";
}

bool EndsWithNoCase(const std::string& name, const std::string& ending) {
    return name.size() >= ending.size() && ui::EqualNoCase(name.substr(name.size() - ending.size()), ending);
}

DirectoryListing ReadDirectory(const std::string& directory, const std::vector<std::string>& extensions) {
    DirectoryListing listing;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return listing;
    listing.readable = true;
    int fd = dirfd(dir);
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems report no type, and a link must be followed to learn its target's. If
        // fstatat fails, as for a dangling link, the entry counts as a file.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat info;
            isDirectory = fstatat(fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isDirectory) {
            listing.directories.emplace_back(name);
            continue;
        }
        std::string file(name);
        for (const std::string& extension : extensions)
            if (EndsWithNoCase(file, extension)) {
                listing.files.push_back(std::move(file));
                // Stops at the first match, so a file is listed once, and its moved-from name is
                // not tested again.
                break;
            }
    }
    closedir(dir);
    return listing;
}

} // namespace vexlin::app
