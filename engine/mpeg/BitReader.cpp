// Bounded most-significant-bit-first bit reader.
#include "engine/mpeg/BitReader.h"

namespace vexlin {

namespace {
constexpr uint8_t kBitMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
}

// Bits are pushed in from the right, so the first one read ends up highest. Past the end the
// cursor still moves on, so later fields keep their positions and read as 0.
uint32_t BitReader::ReadBits(int n)
{
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t bit = 0;
        if (byteIndex_ < size_)
            bit = (data_[byteIndex_] & kBitMask[bitIndex_]) ? 1 : 0;
        else
            overrun_ = true;
        value = (value << 1) | bit;
        if (++bitIndex_ == 8) {
            bitIndex_ = 0;
            ++byteIndex_;
        }
    }
    return value;
}

void BitReader::Skip(int n)
{
    if (n <= 0)
        return;
    // At bit index 6, skipping 5 gives 11: one byte on, bit index 3.
    size_t bits = static_cast<size_t>(bitIndex_) + static_cast<size_t>(n);
    byteIndex_ += bits / 8;
    bitIndex_ = static_cast<int>(bits % 8);
    // Skipping onto the very end is fine; only a skipped bit past it counts.
    if (byteIndex_ > size_ || (byteIndex_ == size_ && bitIndex_ > 0))
        overrun_ = true;
}

// Takes no buffer length, so the caller must have n readable bytes.
uint64_t BigEndianValue(const uint8_t* bytes, int n)
{
    uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace vexlin
