#include "engine/mpeg/StartCode.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexlin {

// The first 00 00 01 xx at or after `from`, all four bytes inside
// [0, length), for which match(xx) holds; -1 when there is none. Made for
// coded video, where two zero bytes in a row are rare: eight bytes without
// such a pair hold no prefix that starts in their first seven.
int64_t FindVideoCode(const uint8_t* bytes, size_t length, size_t from, bool (*match)(uint8_t))
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    size_t at = from;
    while (at + 4 <= length) {
        // The first position from `at` on where two zero bytes stand, in a
        // window of the next bytes; none: the window less its last byte is
        // passed over.
        size_t pair = 0, step = 0;
#if defined(__SSE2__)
        if (at + 64 <= length) {
            // Sixty-four bytes at a time: a mask bit per zero byte.
            const __m128i zero = _mm_setzero_si128();
            auto* base = reinterpret_cast<const __m128i*>(bytes + at);
            uint64_t mask = 0;
            for (int i = 0; i < 4; ++i)
                mask |= static_cast<uint64_t>(static_cast<uint32_t>(
                            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(base + i), zero))))
                        << (16 * i);
            uint64_t pairs = mask & (mask >> 1);
            step = 63;
            pair = pairs ? static_cast<size_t>(std::countr_zero(pairs)) : step;
        } else
#endif
            if (at + 8 <= length && std::endian::native == std::endian::little) {
            uint64_t word;
            std::memcpy(&word, bytes + at, sizeof word);
            uint64_t zero = ~(((word & kLow7) + kLow7) | word | kLow7); // the high bit of every zero byte
            uint64_t pairs = zero & (zero >> 8);
            step = 7;
            pair = pairs ? static_cast<size_t>(std::countr_zero(pairs)) / 8 : step;
        }
        if (step != 0) {
            if (pair == step) {
                at += step;
                continue;
            }
            at += pair;
            if (at + 4 <= length && bytes[at + 2] == 1 && match(bytes[at + 3]))
                return static_cast<int64_t>(at);
            ++at;
            continue;
        }
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && match(bytes[at + 3]))
            return static_cast<int64_t>(at);
        ++at;
    }
    return -1;
}

} // namespace vexlin
