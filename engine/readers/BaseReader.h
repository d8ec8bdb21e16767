// The byte-stream interface the demultiplexers read and the writers write.
// Files, tar containers, connections and memory buffers all come through it,
// so the chunk pump and the analysis need to know nothing of where bytes
// come from.
#pragma once

#include <cstdint>

namespace vexlin {

class BaseReader {
public:
    virtual ~BaseReader() = default;

    // Bytes read, 0 at end of input, -1 on a read error, -2 when not open.
    [[nodiscard]] virtual int read(uint8_t* buffer, int length) = 0;
    // Bytes written, -2 when not open.
    [[nodiscard]] virtual int write(const uint8_t* buffer, int length) = 0;
    // Absolute position; the new offset, -1 when the input cannot be
    // positioned (a pipe, a connection).
    [[nodiscard]] virtual int64_t seek(int64_t /*offset*/) { return -1; }
    // Offset of the next byte a read returns, -1 when the input has none.
    virtual int64_t tell() const { return -1; }

    // A reader that holds its input in memory of its own, a chunk at a time,
    // may lend the next chunk in place of copying it: `bytes` points at up
    // to `length` of them, valid until the next call; the count as read
    // returns it. The chunk pump uses it where lends() says so.
    virtual bool lends() const { return false; }
    [[nodiscard]] virtual int lend(int /*length*/, const uint8_t*& bytes)
    {
        bytes = nullptr;
        return -2;
    }

    // Where the next chunk starts: tell(), or for an input without positions
    // the bytes read so far (the same count, as long as nothing was skipped
    // by seeking).
    int64_t streamPosition() const
    {
        int64_t position = tell();
        return position >= 0 ? position : static_cast<int64_t>(bytesRead);
    }

    int openFlag = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
};

} // namespace vexlin
