// The bit writer of the pack layer: most significant bit first over one pack buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexlin {

// Nothing is written at or past the limit, so a header that would run over
// the end of a pack is cut there instead of overrunning the buffer.
class BitWriter {
public:
    // Starts at byte 0 and zero-fills `limit` bytes.
    void init(uint8_t* buffer, size_t limit);
    // The same without the zero fill, for packs whose every byte is written.
    void initUncleared(uint8_t* buffer, size_t limit);
    // The low `bits` bits of value (bits <= 64).
    void put(uint64_t value, int bits);
    // Whole bytes at the (byte-aligned) position, cut at the limit. Inline:
    // the headers copy a handful of bytes of a size known where they call.
    void copy(const uint8_t* bytes, size_t length)
    {
        if (length > room())
            length = room();
        if (length == 0)
            return;
        std::memcpy(buffer_ + bytePosition(), bytes, length);
        bitPosition_ += length * 8;
    }
    void fill(uint8_t value, size_t length)
    {
        if (length > room())
            length = room();
        if (length == 0)
            return;
        std::memset(buffer_ + bytePosition(), value, length);
        bitPosition_ += length * 8;
    }
    size_t bytePosition() const { return bitPosition_ / 8; }
    size_t limit() const { return limit_; }
    // Bytes left before the limit.
    size_t room() const { return limit_ > bytePosition() ? limit_ - bytePosition() : 0; }
    uint8_t* buffer() const { return buffer_; }

private:
    uint8_t* buffer_ = nullptr;
    size_t limit_ = 0;
    size_t bitPosition_ = 0;
};

} // namespace vexlin
