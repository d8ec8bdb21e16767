// Spots and breaks from the black and silent moments.
#include "engine/breaks/BreakRules.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"

namespace vexlin {

namespace {

// Adding 0.5 before the truncating cast rounds a non-negative time to the nearest tick, so 9.0 s
// is 810000 even where the product falls a hair short.
int64_t Ticks(double seconds) { return static_cast<int64_t>(seconds * 90000.0 + 0.5); }

std::string Seconds(int64_t ticks)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ticks) / 90000.0);
    return text;
}

std::string Describe(const QuietMoment& moment)
{
    return CutTimeText(moment.start) + " - " + CutTimeText(moment.end) + " (" + std::to_string(moment.frames) +
           (moment.frames == 1 ? " frame)" : " frames)");
}

} // namespace

std::string CutTimeText(int64_t pts) { return FormatTime(CutTimeOf(pts)); }

int64_t NearestIFrame(const std::vector<int64_t>& iFrames, int64_t pts)
{
    // A negative `best` means that nothing is chosen yet, so the first frame is taken whatever its
    // distance.
    int64_t best = -1;
    for (int64_t frame : iFrames) {
        // The tie test compares times, not places in the list: for frames 2000 and 1000 at pts
        // 1500, both 500 away, 1000 wins although it comes second.
        if (best < 0 || std::llabs(frame - pts) < std::llabs(best - pts) ||
            (std::llabs(frame - pts) == std::llabs(best - pts) && frame < best))
            best = frame;
    }
    return best;
}

BreakVerdicts JudgeBreaks(const BreakSignals& signals, const BreakSettings& settings)
{
    BreakVerdicts verdicts;
    std::vector<QuietMoment> bounds;
    for (const QuietMoment& moment : signals.moments) {
        // A moment turned down here or below never enters `bounds`, so the next gap is measured
        // right across it, as if the programme had gone on.
        if (moment.frames < settings.momentMinFrames) {
            verdicts.notes.push_back("Black and silent at " + Describe(moment) + ": too short for a spot's bound");
            continue;
        }
        if (moment.end - moment.start > Ticks(settings.momentMaxSeconds)) {
            verdicts.notes.push_back("Black and silent at " + Describe(moment) + ": too long for a spot's bound");
            continue;
        }
        verdicts.notes.push_back("Black and silent at " + Describe(moment) + ": a spot's bound");
        bounds.push_back(moment);
    }

    const int64_t spotMin = Ticks(settings.spotMinSeconds), spotMax = Ticks(settings.spotMaxSeconds);
    const int64_t breakMin = Ticks(settings.breakMinSeconds), breakMax = Ticks(settings.breakMaxSeconds);
    // Reads bounds[from + 1], so the caller must check that there is one. With the default
    // settings a gap of 810000 to 11250000 ticks passes, both limits included.
    auto isSpot = [&](size_t from) {
        const int64_t gap = bounds[from + 1].start - bounds[from].end;
        return gap >= spotMin && gap <= spotMax;
    };
    size_t first = 0;
    while (first < bounds.size()) {
        size_t last = first;
        // The bound that closes one spot opens the next. With gaps of 30 s, 30 s and 600 s between
        // four bounds, `last` stops at the third bound and the run holds two spots.
        while (last + 1 < bounds.size() && isSpot(last))
            ++last;
        if (last == first) {
            ++first;
            continue;
        }
        const QuietMoment& opening = bounds[first];
        const QuietMoment& closing = bounds[last];
        const int spots = static_cast<int>(last - first);
        // Unlike the gaps, this length includes the black of the bounds themselves: three bounds
        // of 1 s around two spots of 30 s make 63 s.
        const int64_t length = closing.end - opening.start;
        std::string lengths;
        for (size_t at = first; at < last; ++at)
            lengths += (at == first ? "" : ", ") + Seconds(bounds[at + 1].start - bounds[at].end);
        const std::string span = CutTimeText(opening.start) + " - " + CutTimeText(closing.end);
        if (length < breakMin || length > breakMax) {
            verdicts.notes.push_back("Spots " + span + " (" + lengths + "): " + Seconds(length) +
                                     (length < breakMin ? " is too short for a break" : " is too long for a break"));
            // Nothing is lost by skipping the bound at `last`: no spot starts there, or the run
            // would have gone on.
            first = last + 1;
            continue;
        }
        ProposedBreak found;
        found.start = opening.start;
        found.end = closing.end;
        found.spots = spots;
        found.cutStart = NearestIFrame(signals.iFrames, found.start);
        found.cutEnd = NearestIFrame(signals.iFrames, found.end);
        found.why = std::to_string(spots) + " spots (" + lengths + ") between black and silent bounds, " +
                    Seconds(length) + " in all";
        // Without I-frames both cut points are -1, and this test must come first because front()
        // and back() below need a list that isn't empty. Two ends that snap to the same I-frame
        // leave nothing to cut and are turned down here too.
        if (found.cutStart < 0 || found.cutEnd <= found.cutStart) {
            verdicts.notes.push_back("Spots " + span + ": no I-frames to cut between");
        } else if (found.cutStart <= signals.iFrames.front() && found.cutEnd >= signals.iFrames.back()) {
            verdicts.notes.push_back("Spots " + span + ": would cut the whole recording");
        } else {
            verdicts.breaks.push_back(found);
        }
        first = last + 1;
    }
    return verdicts;
}

} // namespace vexlin
