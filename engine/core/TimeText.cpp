// Time text conversions shared by cut files, chapter files and diagnostics.
#include "engine/core/TimeText.h"

#include <cstdio>

#include "engine/core/Engine.h"

namespace vexlin {

std::string FormatTime(uint32_t pts)
{
    // 90 ticks make a millisecond: 5535000 is 61500 ms, printed as 00:01:01.500.
    double ms = pts / 90.0;
    int hours = static_cast<int>(ms / 3600000.0);
    int rest = static_cast<int>(ms - hours * 3600000.0);
    int minutes = rest / 60000;
    int seconds = (rest % 60000) / 1000;
    int millis = (rest % 60000) % 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d.%-3.3d", hours, minutes, seconds, millis);
    return text;
}

uint32_t ParseTime(const char* text)
{
    int hours = 0, minutes = 0, seconds = 0, millis = 0;
    char sep1[16], sep2[16], sep3[16];
    // Four numbers and three separators make seven fields, so a text that stops early is refused,
    // while text after the last number is ignored. The last number counts milliseconds and is no
    // decimal fraction: ".5" means 5 ms, not 500.
    int fields = std::sscanf(text, "%d%15[:]%d%15[:]%d%15[.]%d", &hours, sep1, &minutes, sep2, &seconds, sep3, &millis);
    if (fields != 7)
        return 0xFFFFFFFFu;
    uint32_t total = static_cast<uint32_t>(millis) +
                     1000u * (static_cast<uint32_t>(seconds) +
                              60u * (static_cast<uint32_t>(minutes) + 60u * static_cast<uint32_t>(hours)));
    return 90u * total;
}

void PrintTime(uint32_t pts) { Msg("%s", FormatTime(pts).c_str()); }

} // namespace vexlin
