// The engine-wide cut and chapter tables, the cut file reader that fills
// them, and the listing printed after loading.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlin {

constexpr int kMaxCuts = 256;
constexpr int kMaxChapters = 256;
// The end of a cut that runs to the end of the recording: the largest PTS
// time text can express (13:15:21.858).
constexpr uint32_t kCutToEnd = 0xFFFFFFB4u;
// A chapter whose time was unreadable; never reached.
constexpr uint32_t kNoChapter = 0xFFFFFFFFu;
// The longest line the reader takes; the rest of a longer line is ignored
// (with a message).
constexpr int kCutLineLimit = 255;

// One left-out stretch. Every field is -1 (all bits set) until loaded.
struct CutEntry {
    uint32_t start = 0xFFFFFFFFu;          // PTS where the cut begins
    uint32_t end = 0xFFFFFFFFu;            // PTS where it ends
    int32_t frameAccurateStart = -1;       // frame within the starting GOP, -1 on a GOP boundary
    int32_t frameAccurateEnd = -1;         // frame within the ending GOP, -1 on a GOP boundary
    uint32_t effectiveStart = 0xFFFFFFFFu; // working fields of the multiplexers
    uint32_t effectiveEnd = 0xFFFFFFFFu;
    uint32_t workingValue = 0xFFFFFFFFu;
};

struct CutTable {
    CutEntry entries[kMaxCuts];
    int count = 0;
    void clear(); // count 0, every field -1
};

struct ChapterTable {
    uint32_t pts[kMaxChapters];
    int count = 0;
    ChapterTable() { clear(); }
    void clear(); // count 0, every entry 0xFFFFFFFF
};

enum CutFileResult {
    kCutFileLoaded = 0,
    kCutFileMissing = 1,  // no file opened: message printed, tables empty
    kCutFileBadLine = -1, // a line in none of the formats: message printed
};

// Kelpo's lookup: `path` itself, then "<path>.cut". Fills the engine-wide
// tables; prints "Error: Could not open the cut list file: '%s'\n" when no
// file opens. The caller decides whether to print the listing and whether a
// bad line ends the program.
int LoadCutFile(const char* path);
// Tries each path in turn (nullptr ends the list); `shownPath` names the
// file in the message when none opens.
int LoadCutFileFrom(const char* const* candidates, const char* shownPath);
// Reads cut file text (the same lines a file holds) into the engine tables.
int LoadCutText(const char* text, size_t length);

// "CutList:" followed by every cut and chapter, then "Cut list loaded!".
void PrintCutList();

// True when the PTS, brought to whole milliseconds, lies strictly inside
// one of the loaded cuts.
bool InsideCut(uint32_t pts);
// The index of the first loaded cut that holds the PTS that way, -1 when
// none does.
int CutIndexAt(uint32_t pts);

} // namespace vexlin
