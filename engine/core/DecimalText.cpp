// Strict reading of whole decimal numbers.
#include "engine/core/DecimalText.h"

namespace vexlin {

bool ParseDecimal(const char* text, uint64_t largest, uint64_t& value)
{
    if (!text || !*text)
        return false;
    uint64_t parsed = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, so nothing can wrap. With largest 255, "256" reaches parsed
        // 25 and digit 6: (255 - 6) / 10 is 24, so it is refused.
        if (digit > largest || parsed > (largest - digit) / 10)
            return false;
        parsed = parsed * 10 + digit;
    }
    value = parsed;
    return true;
}

} // namespace vexlin
