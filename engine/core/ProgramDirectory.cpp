// Program directory lookup through PATH.
#include "engine/core/ProgramDirectory.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin {

namespace {

std::string DirectoryOf(const std::string& path)
{
    // realpath needs an existing path, so a missing file ends here with an empty result.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    // The resolved path is cut at its last slash: "/opt/tool/run" gives "/opt/tool".
    char* slash = std::strrchr(resolved, '/');
    if (!slash)
        return {};
    // The root directory keeps its slash.
    slash[slash == resolved ? 1 : 0] = '\0';
    return resolved;
}

} // namespace

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    // Directories usually carry execute permission too, hence the test for a regular file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const std::string& name, bool emptyIsDot)
{
    const char* pathVariable = std::getenv("PATH");
    if (!pathVariable || !*pathVariable) {
        if (!emptyIsDot)
            return {};
        pathVariable = ".";
    }
    std::string searchPath(pathVariable);
    size_t begin = 0;
    // With "<=" an empty entry after a trailing colon is still seen: for "/bin:" begin reaches 5,
    // the size, and substr gives "".
    while (begin <= searchPath.size()) {
        size_t end = searchPath.find(':', begin);
        if (end == std::string::npos)
            end = searchPath.size();
        std::string directory = searchPath.substr(begin, end - begin);
        if (directory.empty() && emptyIsDot)
            directory.assign(1, '.');
        if (!directory.empty() && IsExecutableFile(directory + "/" + name))
            return directory + "/" + name;
        begin = end + 1;
    }
    return {};
}

std::string ProgramDirectory(const char* argv0)
{
    if (!argv0 || !*argv0)
        return {};
    if (std::strchr(argv0, '/'))
        return DirectoryOf(argv0);
    // A match always holds a slash, "./name" for the working directory, and DirectoryOf makes it
    // absolute.
    std::string found = FindOnPath(argv0, true);
    return found.empty() ? std::string() : DirectoryOf(found);
}

} // namespace vexlin
