// A most-significant-bit-first reader over a bounded buffer. Each parser owns
// its cursor. Bits past the end of the buffer read as 0 and set `overrun`,
// so a cut-short header can never make a read leave its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

class BitReader {
public:
    BitReader(const uint8_t* data, size_t size, size_t byteIndex = 0)
        : data_(data), size_(size), byteIndex_(byteIndex) {}

    // The next n bits (n <= 32), most significant first.
    uint32_t ReadBits(int n);
    void Skip(int n);

    size_t byteIndex() const { return byteIndex_; }
    int bitIndex() const { return bitIndex_; }
    bool overrun() const { return overrun_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t byteIndex_;
    int bitIndex_ = 0;
    bool overrun_ = false;
};

// The first n bytes (n <= 8) as an unsigned big-endian integer.
uint64_t BigEndianValue(const uint8_t* bytes, int n);

} // namespace vexlin
