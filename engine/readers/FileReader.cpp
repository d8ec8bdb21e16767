// Plain files and standard input through one descriptor, with 64-bit offsets.
#include "engine/readers/FileReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "engine/core/Engine.h"
#include "engine/readers/MoveAll.h"

namespace vexlin {

// Opens a named file or a standard stream through stdio, but moves the data with direct system
// calls on the descriptor underneath, so read, write, seek and tell bypass the FILE buffer. The
// FILE object serves for opening, flushing and closing. Bytes handed back through pushBack wait in
// a vector that read empties before it touches the descriptor, and tell and seek take that vector
// into account. A successful open must come first; the byte counters run on across close and a
// later open.
FileReader::FileReader() = default;

FileReader::~FileReader() { close(); }

int FileReader::open(const char* newPath, const char* newMode)
{
    if (openFlag)
        return 0;
    std::snprintf(path, sizeof path, "%s", newPath);
    if (newMode[0] == 'r')
        mode = 1;
    else if (newMode[0] == 'w')
        mode = 2;

    if (std::strcmp(newPath, "-") == 0) {
        // "-" reads standard input; as an output it is standard output.
        int source = mode == 2 ? STDOUT_FILENO : STDIN_FILENO;
        // The stream gets a duplicate because close() ends in fclose, which would otherwise close
        // the process's own standard input or output.
        int duplicate = ::dup(source);
        if (duplicate < 0) {
            Msg("errno = %d\nCannot open the input file: %s\n", errno, "stdin");
            path[0] = '\0';
            mode = -1;
            return 0;
        }
        stream = ::fdopen(duplicate, newMode);
        if (!stream)
            ::close(duplicate);
    } else {
        stream = std::fopen(newPath, newMode);
    }
    if (!stream) {
        path[0] = '\0';
        mode = -1;
        return 0;
    }
    fd = ::fileno(stream);
    openFlag = 1;
    return 1;
}

int FileReader::read(uint8_t* buffer, int length)
{
    if (!openFlag)
        return -2;
    int total = 0;
    // Handed-back bytes go out first; with 4 waiting and 10 asked for, total starts at 4 and the
    // descriptor is asked for the other 6.
    if (pushedBackCount() > 0 && length > 0) {
        int taken = std::min(pushedBackCount(), length);
        std::memcpy(buffer, pushedBack_.data() + pushedBackStart_, static_cast<size_t>(taken));
        pushedBackStart_ += static_cast<size_t>(taken);
        if (pushedBackCount() == 0)
            dropPushedBack();
        total = taken;
    }
    // A pipe or socket hands a chunk over in pieces: keep reading until the
    // whole request has arrived or the input ends.
    total = MoveAll(total, length, [&](int done) {
        return ::read(fd, buffer + done, static_cast<size_t>(length - done));
    });
    if (total < 0)
        return -1;
    bytesRead += static_cast<uint64_t>(total);
    return total;
}

bool FileReader::pushBack(const uint8_t* bytes, int length)
{
    if (!openFlag || length < 0 || pushedBackCount() + length > kPushBackSize)
        return false;
    // Dropping the consumed front first leaves just the pending bytes, and the new ones go ahead
    // of them, since they were read earlier in the stream.
    pushedBack_.erase(pushedBack_.begin(), pushedBack_.begin() + static_cast<std::ptrdiff_t>(pushedBackStart_));
    pushedBackStart_ = 0;
    pushedBack_.insert(pushedBack_.begin(), bytes, bytes + length);
    // The bytes will be counted again when they are reread, so they are taken off here, stopping
    // at 0.
    bytesRead = bytesRead >= static_cast<uint64_t>(length) ? bytesRead - static_cast<uint64_t>(length) : 0;
    return true;
}

int FileReader::write(const uint8_t* buffer, int length)
{
    if (!openFlag)
        return -2;
    int total = MoveAll(0, length, [&](int done) {
        return ::write(fd, buffer + done, static_cast<size_t>(length - done));
    });
    if (total < 0)
        return -1;
    bytesWritten += static_cast<uint64_t>(total);
    return total;
}

int FileReader::writeAll(const uint8_t* buffer, size_t length)
{
    int error = writeAllQuiet(buffer, length);
    if (!error)
        return 0;
    reportWriteError(error);
    return -1;
}

int FileReader::writeAllQuiet(const uint8_t* buffer, size_t length)
{
    size_t done = 0;
    int error = openFlag ? 0 : EBADF;
    while (!error && done < length) {
        size_t piece = length - done;
        // write() takes an int length, so larger buffers go out in pieces that fit one.
        if (piece > INT_MAX / 2)
            piece = INT_MAX / 2;
        // Cleared so that an errno left by an earlier call is not taken for this write's; a
        // failure that sets none becomes EIO.
        errno = 0;
        int count = write(buffer + done, static_cast<int>(piece));
        if (count <= 0) {
            error = errno ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(count);
    }
    return error;
}

void FileReader::reportWriteError(int error)
{
    Msg("Error writing %s: %s\n", path[0] ? path : "(not open)", std::strerror(error));
    engine().runFlag = 0;
}

int64_t FileReader::seek(int64_t offset)
{
    if (!openFlag)
        return 0;
    // On failure, as on a pipe, the pending bytes stay, for they are still the next input.
    off_t result = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (result >= 0)
        dropPushedBack();
    return static_cast<int64_t>(result);
}

void FileReader::close()
{
    if (!openFlag)
        return;
    // fclose also closes the descriptor, so fd is merely reset.
    std::fclose(stream);
    stream = nullptr;
    fd = -1;
    path[0] = '\0';
    mode = -1;
    openFlag = 0;
    dropPushedBack();
}

void FileReader::flush()
{
    if (openFlag)
        std::fflush(stream);
}

int64_t FileReader::tell() const
{
    if (!openFlag)
        return -1;
    off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0)
        return -1;
    // After 100 bytes read and 30 handed back, the descriptor stands at 100 but the next read
    // starts at 70.
    return static_cast<int64_t>(offset) - pushedBackCount(); // bytes handed back are still to come
}

} // namespace vexlin
