// File identities from stat and fstat.
#include "engine/readers/FileIdentity.h"

#include <cstring>
#include <sys/stat.h>

namespace vexlin {

namespace {

// Turns the result of stat or fstat into a device and inode pair, which SameFile compares.
FileIdentity FromStat(int result, const struct stat& info)
{
    FileIdentity identity;
    // After a failed call info holds no usable values, so result is tested before any field is
    // read.
    if (result != 0)
        return identity;
    identity.known = true;
    identity.device = static_cast<uint64_t>(info.st_dev);
    identity.inode = static_cast<uint64_t>(info.st_ino);
    identity.stream = S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    return identity;
}

} // namespace

FileIdentity IdentifyDescriptor(int fd)
{
    struct stat info;
    return FromStat(::fstat(fd, &info), info);
}

FileIdentity IdentifyPath(const char* path, int standardFd)
{
    if (std::strcmp(path, "-") == 0)
        return IdentifyDescriptor(standardFd);
    struct stat info;
    return FromStat(::stat(path, &info), info);
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    // Testing stream on one side is enough, as equal device and inode numbers mean the same node.
    // An unknown identity matches nothing, not even itself.
    return a.known && b.known && !a.stream && a.device == b.device && a.inode == b.inode;
}

} // namespace vexlin
