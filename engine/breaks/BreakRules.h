// The rules that turn black and silent moments into breaks: a moment of the
// right length bounds a spot, spots of the right length follow each other
// from one bound to the next, and a run of them of the right length is a
// break. Each verdict comes with the reason, for the verbose listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/breaks/BreakSettings.h"
#include "engine/breaks/BreakSignals.h"

namespace vexlin {

struct ProposedBreak {
    int64_t start = 0, end = 0;       // the first bound's start, the last bound's end (90 kHz)
    int spots = 0;
    int64_t cutStart = 0, cutEnd = 0; // the I-frames the cut runs between
    std::string why;                  // how it was told
};

struct BreakVerdicts {
    std::vector<ProposedBreak> breaks;
    std::vector<std::string> notes; // why each moment and run was taken or not
};

BreakVerdicts JudgeBreaks(const BreakSignals& signals, const BreakSettings& settings);

// The I-frame nearest to `pts` (the earlier one on a tie); -1 when there is none.
int64_t NearestIFrame(const std::vector<int64_t>& iFrames, int64_t pts);

// "HH:MM:SS.mmm" of a time on the widened time line, as a cut file holds it.
std::string CutTimeText(int64_t pts);

} // namespace vexlin
