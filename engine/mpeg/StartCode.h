// The start-code search of every parser and writer: 00 00 01 followed by a
// code byte, over a bounded buffer. It jumps from one 0x01 byte to the next
// with memchr, so a search costs about as much as a scan of the memory, not
// a function call per byte. Written once; everything that looks for a start
// code comes here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexlin {

// The first position at or after `from` holding 00 00 01, all three bytes
// inside [0, length); -1 when there is none.
inline int64_t FindStartCodePrefix(const uint8_t* buffer, size_t length, size_t from)
{
    if (length < 3 || from > length - 3)
        return -1;
    // Frames and packets mostly begin with their start code: no call for that.
    if (buffer[from] == 0 && buffer[from + 1] == 0 && buffer[from + 2] == 1)
        return static_cast<int64_t>(from);
    size_t pos = from + 2;
    while (pos < length) {
        const void* hit = std::memchr(buffer + pos, 0x01, length - pos);
        if (!hit)
            return -1;
        size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer);
        if (buffer[at - 1] == 0 && buffer[at - 2] == 0)
            return static_cast<int64_t>(at - 2);
        pos = at + 1;
    }
    return -1;
}

// The first position at or after `from` holding 00 00 01 xx, all four bytes
// inside [0, length), for which match(xx) holds; -1 when there is none.
template <typename Match>
inline int64_t FindStartCodeIf(const uint8_t* buffer, size_t length, size_t from, Match match)
{
    if (length < 4)
        return -1;
    // The code byte must be inside the buffer too.
    for (int64_t at = FindStartCodePrefix(buffer, length - 1, from); at >= 0;
         at = FindStartCodePrefix(buffer, length - 1, static_cast<size_t>(at) + 1))
        if (match(buffer[at + 3]))
            return at;
    return -1;
}

// The first 00 00 01 code at or after `from`.
inline int64_t FindStartCode(const uint8_t* buffer, size_t length, size_t from, uint8_t code)
{
    return FindStartCodeIf(buffer, length, from, [code](uint8_t value) { return value == code; });
}

// Whether 00 00 01 code stands at `at`, all four bytes inside the buffer.
inline bool IsStartCodeAt(const uint8_t* buffer, size_t length, size_t at, uint8_t code)
{
    return length >= 4 && at <= length - 4 && buffer[at] == 0 && buffer[at + 1] == 0 && buffer[at + 2] == 1 &&
           buffer[at + 3] == code;
}

// The first 00 00 01 xx at or after `from`, all four bytes inside
// [0, length), for which match(xx) holds; -1 when there is none. Made for
// coded video, where two zero bytes in a row are rare: it passes over many
// bytes at a time that hold no such pair.
int64_t FindVideoCode(const uint8_t* bytes, size_t length, size_t from, bool (*match)(uint8_t));

} // namespace vexlin
