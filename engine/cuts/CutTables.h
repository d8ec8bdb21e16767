// The engine-wide cut and chapter tables: what a cut file says to leave out
// and where chapters start. Plain data, so that the engine context can hold
// them without depending on the cut file code; the reader and the lookups
// are in CutList.h, and Cutdesk's cut file writer fills the same entries.
#pragma once

#include <cstdint>

namespace vexlin {

constexpr int kMaxCuts = 256;
constexpr int kMaxChapters = 256;
// The end of a cut that runs to the end of the recording: the largest PTS
// time text can express (13:15:21.858).
constexpr uint32_t kCutToEnd = 0xFFFFFFB4u;
// A chapter whose time was unreadable; never reached.
constexpr uint32_t kNoChapter = 0xFFFFFFFFu;

// One left-out stretch, as the cut file gives it. Every field is -1 (all
// bits set) until loaded. What a multiplexer works out while it cuts (where
// each cut really began and ended) is its own and never written back here.
struct CutEntry {
    uint32_t start = 0xFFFFFFFFu;    // PTS where the cut begins
    uint32_t end = 0xFFFFFFFFu;      // PTS where it ends
    // Field numbers within the GOP (CutFields.h), -1 on a GOP boundary.
    int32_t frameAccurateStart = -1; // the first field removed in the starting GOP
    int32_t frameAccurateEnd = -1;   // the last field removed in the ending GOP
};

struct CutTable {
    CutEntry entries[kMaxCuts];
    int count = 0;
    void clear() // count 0, every field -1
    {
        for (CutEntry& entry : entries)
            entry = CutEntry{};
        count = 0;
    }
};

struct ChapterTable {
    uint32_t pts[kMaxChapters];
    int count = 0;
    ChapterTable() { clear(); }
    void clear() // count 0, every entry 0xFFFFFFFF
    {
        for (uint32_t& entry : pts)
            entry = kNoChapter;
        count = 0;
    }
};

} // namespace vexlin
