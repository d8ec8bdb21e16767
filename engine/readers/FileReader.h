// A plain file or standard input ("-"), with 64-bit offsets. Also the output
// file object of the writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/readers/BaseReader.h"

namespace vexlin {

class FileReader : public BaseReader {
public:
    FileReader();
    ~FileReader() override; // closes the file when still open
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Reads until `length` bytes have arrived or the input ends (a pipe may
    // deliver a chunk in pieces); 0 at end of input, -1 on a read error.
    [[nodiscard]] int read(uint8_t* buffer, int length) override;
    // Writes until all `length` bytes are taken; -1 when nothing could be.
    [[nodiscard]] int write(const uint8_t* buffer, int length) override;
    // 1 on success, 0 on failure or when already open. "-" is standard input
    // (standard output for a mode beginning with 'w').
    [[nodiscard]] virtual int open(const char* path, const char* mode);
    // Absolute position; the new offset, 0 when not open, -1 when it fails.
    [[nodiscard]] int64_t seek(int64_t offset) override;

    void close();
    void flush();
    int64_t tell() const override; // -1 when not open (or not positionable)
    bool isOpen() const { return openFlag != 0; }
    uint64_t totalRead() const { return bytesRead; }
    uint64_t totalWritten() const { return bytesWritten; }

    // Writes all `length` bytes and returns 0. On a failed or short write
    // prints "Error writing %s: %s\n", clears the engine run flag and returns -1.
    [[nodiscard]] int writeAll(const uint8_t* buffer, size_t length);
    // The same without the message: 0, or the system error number.
    [[nodiscard]] int writeAllQuiet(const uint8_t* buffer, size_t length);
    // Prints "Error writing %s: %s\n" for `error` and clears the run flag.
    void reportWriteError(int error);

    // Hands bytes already read back to the next read (at most
    // kPushBackSize). For inputs that cannot seek back, such as a pipe on
    // standard input, after the first block was read to tell the kind.
    static constexpr int kPushBackSize = 131072;
    [[nodiscard]] bool pushBack(const uint8_t* bytes, int length);

    FILE* stream = nullptr;
    int fd = -1;
    char path[256] = {};
    int mode = -1; // 1 read, 2 write, -1 not open

protected:
    int pushedBackCount() const { return static_cast<int>(pushedBack_.size() - pushedBackStart_); }
    void dropPushedBack()
    {
        pushedBack_.clear();
        pushedBackStart_ = 0;
    }

    std::vector<uint8_t> pushedBack_; // bytes from pushedBackStart_ on are still to come
    size_t pushedBackStart_ = 0;
};

} // namespace vexlin
