// The byte-stream interface the demultiplexers read and the writers write.
#pragma once

#include <cstdint>

namespace vexlin {

class BaseReader {
public:
    virtual ~BaseReader() = default;

    // Bytes read, 0 at end of input, -2 when not open.
    virtual int read(uint8_t* buffer, int length) = 0;
    // Bytes written, -2 when not open.
    virtual int write(const uint8_t* buffer, int length) = 0;

    int openFlag = 0;
    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
};

} // namespace vexlin
