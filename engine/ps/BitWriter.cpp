// The bit writer behind every pack and packet header.
#include "engine/ps/BitWriter.h"

#include <algorithm>
#include <cstring>

namespace vexlin {

void BitWriter::init(uint8_t* buffer, size_t limit)
{
    buffer_ = buffer;
    limit_ = limit;
    bitPosition_ = 0;
    std::memset(buffer, 0, limit);
}

void BitWriter::initUncleared(uint8_t* buffer, size_t limit)
{
    buffer_ = buffer;
    limit_ = limit;
    bitPosition_ = 0;
}

// Each round fills the rest of the current byte or takes all bits still to come, whichever is
// less, highest bits of value first. After a single marker bit, a 22-bit rate goes out as 7, 8 and
// 7 bits, which leaves one bit free for the next marker.
void BitWriter::put(uint64_t value, int bits)
{
    // A byte's worth at a time: the free bits of the current byte first.
    while (bits > 0) {
        size_t byte = bitPosition_ / 8;
        if (byte >= limit_)
            return;
        int used = static_cast<int>(bitPosition_ % 8);
        int take = std::min(bits, 8 - used);
        int shift = 8 - used - take;
        uint8_t mask = static_cast<uint8_t>(((1u << take) - 1) << shift);
        uint8_t part = static_cast<uint8_t>(((value >> (bits - take)) & ((1u << take) - 1)) << shift);
        // Only the masked bits are replaced, so old contents of a buffer started with
        // initUncleared do not mix into the new bits.
        buffer_[byte] = static_cast<uint8_t>((buffer_[byte] & ~mask) | part);
        bitPosition_ += static_cast<size_t>(take);
        bits -= take;
    }
}

} // namespace vexlin
