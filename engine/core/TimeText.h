// Time text: "HH:MM:SS.mmm" from a 90 kHz time stamp and back.
#pragma once

#include <cstdint>
#include <string>

namespace vexlin {

// The time text of a PTS ("%2.2d:%2.2d:%2.2d.%-3.3d").
std::string FormatTime(uint32_t pts);
// The PTS of a time text (sub-millisecond part lost), 0xFFFFFFFF when the text
// is not a time.
uint32_t ParseTime(const char* text);
// Prints the time text of a PTS, without a line end, as a message.
void PrintTime(uint32_t pts);

} // namespace vexlin
