// Which file a name stands for, by device and inode, so that a program can
// refuse to write its output over one of its inputs whatever the names look
// like (another spelling, a symbolic or a hard link, standard input).
#pragma once

#include <cstdint>

namespace vexlin {

struct FileIdentity {
    bool known = false; // false: the file does not exist (yet) or cannot be asked
    uint64_t device = 0;
    uint64_t inode = 0;
    // A terminal, pipe, socket or other character device: what is written
    // there overwrites nothing that could be read back.
    bool stream = false;
};

// The file an open descriptor reads or writes.
FileIdentity IdentifyDescriptor(int fd);
// The file `path` names once symbolic links are followed. "-" names the file
// behind `standardFd` (standard input or output), as the file readers take it.
FileIdentity IdentifyPath(const char* path, int standardFd);

// Both are known and are one file that holds contents (not a stream).
bool SameFile(const FileIdentity& a, const FileIdentity& b);

} // namespace vexlin
