// Whole decimal numbers typed on a command line, read strictly: the text
// "12abc", a sign or a value out of range is an error, never a quiet 0.
#pragma once

#include <cstdint>

namespace vexlin {

// True when `text` is one or more decimal digits whose value is at most
// `largest`; the value goes to `value`. Nothing else is accepted: no sign,
// no blanks, no other base.
bool ParseDecimal(const char* text, uint64_t largest, uint64_t& value);

} // namespace vexlin
