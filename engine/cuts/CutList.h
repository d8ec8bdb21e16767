// The cut file reader that fills the engine-wide cut and chapter tables,
// the listing printed after loading, and the lookups the writers cut by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cuts/CutTables.h"

namespace vexlin {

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

// One line of a cut file, already cut at its line end, as the grammar reads
// it: nothing, a chapter, a cut (in time text or as raw PTS values), or a
// line in none of the formats. Shared by the engine's loader and Cutdesk's.
enum class CutLineKind { kSkipped, kChapter, kCut, kUnreadable };
struct CutLine {
    CutLineKind kind = CutLineKind::kSkipped;
    CutEntry cut;                   // kCut
    uint32_t chapter = kNoChapter; // kChapter
};
CutLine ParseCutLine(const char* line);

// Puts the loaded cuts in time order, merges cuts that overlap, touch or
// repeat, and leaves out cuts that do not end after they start, with one
// message when anything changed. Loading does this; true when it changed
// the table.
bool SortAndMergeCuts();

// "CutList:" followed by every cut and chapter, then "Cut list loaded!".
void PrintCutList();

// Cut boundaries are whole milliseconds of the recording's 32-bit stamp (what
// a cut file's time text holds): a frame is compared by its stamp less the
// part below the millisecond. The 64-bit form keeps the stamp's place on a
// widened time line.
constexpr int64_t RoundToCutTime(int64_t pts) { return pts - static_cast<uint32_t>(pts) % 90; }
constexpr uint32_t CutTimeOf(int64_t pts) { return static_cast<uint32_t>(RoundToCutTime(pts)); }

// The two rules for "inside a cut", both on the PTS brought to its cut time.
//
// Strictly inside: start < time < end, the elementary stream writer's rule
// (the frames on a cut's start and on its end are kept). Where two cuts
// meet (one ends where the next starts) the meeting point is inside too.
// The index of the first loaded cut that holds the PTS, -1 when none does.
int CutIndexStrictlyInside(uint32_t pts);
bool StrictlyInsideCut(uint32_t pts);
// From its start: start <= time < end, the per-segment multiplexer's rule (a
// cut's start frame is left out, its end frame kept).
bool InsideCutFromStart(uint32_t pts);

// True when `second` starts in the GOP where `first` ends, with a field of
// it between the two (CutFields.h): what lies between is kept, the two stay
// two cuts, and a multiplexer that cuts to the frame re-encodes that GOP
// once for both (and once more for the second's end when it ends there too).
// When no whole frame lies between them there, the multiplexer joins them.
bool CutsMeetInsideGop(const CutEntry& first, const CutEntry& second);

} // namespace vexlin
