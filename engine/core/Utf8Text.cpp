// UTF-8 sequence checks and the Latin-1 reading of stray bytes.
#include "engine/core/Utf8Text.h"

#include <cstdint>

namespace vexlin {

// `at` must lie inside the text, since the lead byte is read before any length check.
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t value = 0;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms of ASCII, so the range starts at C2 and two-byte
    // sequences need no value check further down.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // within the string.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form, and ED
    // A0 80 to the surrogate D800.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

std::string ValidUtf8(const std::string& text, size_t maxBytes)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            // Only bytes from 0x80 up get here, so two output bytes are enough: 0xE9 becomes C3
            // A9.
            const auto latin1 = static_cast<unsigned char>(text[at]);
            if (out.size() + 2 > maxBytes)
                break;
            out += static_cast<char>(0xC0 | (latin1 >> 6));
            out += static_cast<char>(0x80 | (latin1 & 0x3F));
            ++at;
            continue;
        }
        if (out.size() + length > maxBytes)
            break;
        out.append(text, at, length);
        at += length;
    }
    return out;
}

} // namespace vexlin
