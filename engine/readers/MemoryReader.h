// Bytes in memory as a reader: for tests, fuzz targets and front ends that
// already hold the data. It does not copy or own the bytes.
#pragma once

#include <cstddef>
#include <cstring>

#include "engine/readers/BaseReader.h"

namespace vexlin {

class MemoryReader : public BaseReader {
public:
    MemoryReader(const uint8_t* data, size_t size) : data_(data), size_(size) { openFlag = 1; }

    [[nodiscard]] int read(uint8_t* buffer, int length) override
    {
        if (length <= 0)
            return 0;
        size_t count = size_ - position_ < static_cast<size_t>(length) ? size_ - position_ : static_cast<size_t>(length);
        std::memcpy(buffer, data_ + position_, count);
        position_ += count;
        bytesRead += count;
        return static_cast<int>(count);
    }
    [[nodiscard]] int write(const uint8_t*, int) override { return -1; }
    [[nodiscard]] int64_t seek(int64_t offset) override
    {
        if (offset < 0 || static_cast<uint64_t>(offset) > size_)
            return -1;
        position_ = static_cast<size_t>(offset);
        return offset;
    }
    int64_t tell() const override { return static_cast<int64_t>(position_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

} // namespace vexlin
