// Program directory lookup through PATH.
#include "engine/core/ProgramDirectory.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin {

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string DirectoryOf(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    char* slash = std::strrchr(resolved, '/');
    if (!slash)
        return {};
    // The root directory keeps its slash.
    slash[slash == resolved ? 1 : 0] = '\0';
    return resolved;
}

} // namespace

std::string ProgramDirectory(const char* argv0)
{
    if (!argv0 || !*argv0)
        return {};
    if (std::strchr(argv0, '/'))
        return DirectoryOf(argv0);

    const char* pathVariable = std::getenv("PATH");
    std::string searchPath(pathVariable && *pathVariable ? pathVariable : ".");
    size_t begin = 0;
    while (begin <= searchPath.size()) {
        size_t end = searchPath.find(':', begin);
        if (end == std::string::npos)
            end = searchPath.size();
        std::string directory = searchPath.substr(begin, end - begin);
        if (directory.empty())
            directory.assign(1, '.'); // an empty entry is the working directory
        std::string candidate = directory;
        candidate += '/';
        candidate += argv0;
        if (IsExecutableFile(candidate))
            return DirectoryOf(candidate);
        begin = end + 1;
    }
    return {};
}

} // namespace vexlin
