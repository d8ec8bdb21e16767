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

// Puts the loaded cuts in time order, merges cuts that overlap, touch or
// repeat, and leaves out cuts that do not end after they start, with one
// message when anything changed. Loading does this; true when it changed
// the table.
bool SortAndMergeCuts();

// "CutList:" followed by every cut and chapter, then "Cut list loaded!".
void PrintCutList();

// True when the PTS, brought to whole milliseconds, lies strictly inside
// one of the loaded cuts.
bool InsideCut(uint32_t pts);
// The index of the first loaded cut that holds the PTS that way, -1 when
// none does.
int CutIndexAt(uint32_t pts);

} // namespace vexlin
