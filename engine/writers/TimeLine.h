// The writers' time line: the demultiplexers hand on 32-bit time stamps (the
// stream's 33-bit PTS modulo 2^32); the intake widens each one to a single
// continuous 64-bit count of the 90 kHz clock, so that a recording whose clock
// passes 2^32 (13:15:21 after its zero) keeps its order in every writer.
#pragma once

#include <cstdint>
#include <optional>

namespace vexlin {

constexpr int64_t kStampLap = int64_t{1} << 32;

// A stamp read as a step across a multiple of 2^32 only when that step is
// short; any longer step is taken as the stamp says, so a jump back from near
// the top of the clock stays a jump back.
constexpr uint32_t kLapCrossing = 10 * 60 * 90000; // ten minutes

// The value of `stamp` on the time line of `reference`.
inline int64_t WidenStamp(int64_t reference, uint32_t stamp)
{
    const uint32_t near = static_cast<uint32_t>(reference);
    int64_t value = (reference - near) + stamp; // in the reference's lap
    if (stamp < near && static_cast<uint32_t>(stamp - near) <= kLapCrossing)
        value += kStampLap; // just past the next multiple of 2^32
    else if (stamp > near && static_cast<uint32_t>(near - stamp) <= kLapCrossing)
        value -= kStampLap; // just short of the multiple the reference passed
    return value;
}

// Each stream is widened against its own last stamp; the first stamp of a
// stream against the other stream's last, so the two share one lap count.
// The very first stamp keeps its value.
class TimeLine {
public:
    enum Stream { kVideo = 0, kAudio = 1 };

    int64_t widen(Stream stream, uint32_t stamp)
    {
        std::optional<int64_t>& own = last_[stream];
        const std::optional<int64_t>& other = last_[1 - stream];
        int64_t value = own ? WidenStamp(*own, stamp) : other ? WidenStamp(*other, stamp) : int64_t{stamp};
        own = value;
        return value;
    }

private:
    std::optional<int64_t> last_[2];
};

} // namespace vexlin
