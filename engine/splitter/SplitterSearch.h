// Byte searches of the demultiplexer over bounded buffers. They jump from one
// 0x01 byte to the next with memchr, so a start-code search costs about as
// much as a scan of the memory, not a function call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexlin::splitter {

// The first position at or after `from` holding 00 00 01 xx, all four bytes
// inside [0, length), for which match(xx) holds; -1 when there is none.
template <typename Match>
inline int64_t FindStartCodeIf(const uint8_t* buffer, size_t length, size_t from, Match match)
{
    if (length < 4 || from > length - 4)
        return -1;
    size_t pos = from + 2;
    while (pos + 1 < length) {
        const void* hit = std::memchr(buffer + pos, 0x01, length - 1 - pos);
        if (!hit)
            return -1;
        size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer);
        if (buffer[at - 1] == 0 && buffer[at - 2] == 0 && match(buffer[at + 1]))
            return static_cast<int64_t>(at - 2);
        pos = at + 1;
    }
    return -1;
}

// The first 00 00 01 code at or after `from`.
inline int64_t FindStartCode(const uint8_t* buffer, size_t length, size_t from, uint8_t code)
{
    return FindStartCodeIf(buffer, length, from, [code](uint8_t value) { return value == code; });
}

inline bool IsLayerIISyncAt(const uint8_t* p) { return p[0] == 0xFF && (p[1] == 0xFD || p[1] == 0xFC); }
inline bool IsAc3SyncAt(const uint8_t* p) { return p[0] == 0x0B && p[1] == 0x77; }

// Absolute difference of two 32-bit time stamps.
inline uint32_t PtsDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
// A time stamp rounded down to a whole millisecond.
inline uint32_t WholeMs(uint32_t pts) { return pts / 90 * 90; }

} // namespace vexlin::splitter
