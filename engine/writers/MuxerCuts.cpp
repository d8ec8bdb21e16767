// MUXER with a cut list: the run's early end at a cut that runs to the end of
// the recording; everything else is the cutter's (MuxCutter.h).
#include <cstdint>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"
#include "engine/writers/Muxer.h"
#include "engine/writers/TimeLine.h"

namespace vexlin {

namespace {

// The run ends this long after the start of a last cut that runs to the end.
constexpr int64_t kRunStopAfter = 900000;

} // namespace

void MUXER::reportFrameAccurateEntries()
{
    const CutTable& cuts = engine().cuts;
    for (int i = 0; i < cuts.count; ++i) {
        const CutEntry& entry = cuts.entries[i];
        // Removing from field 0 on is the start's boundary; -1 the end's.
        if (entry.frameAccurateStart <= 0 && entry.frameAccurateEnd < 0)
            continue;
        Msg("Cut %d (%s -> %s) asks for frame-accurate editing, which the per-segment multiplexer does not do: it is "
            "cut on the GOP boundaries at its start and end.\n",
            i, FormatTime(entry.start).c_str(), FormatTime(entry.end).c_str());
    }
}

void MUXER::processWithCuts(MuxNode* node)
{
    const CutTable& cuts = engine().cuts;
    const CutEntry& last = cuts.entries[cuts.count - 1];
    if (last.end == kCutToEnd && !stoppedAtCutToEnd &&
        RoundToCutTime(node->pts) - WidenStamp(node->pts, last.start) > kRunStopAfter) {
        // Nothing after the start of that cut is written: reading on would
        // only drop frames.
        stoppedAtCutToEnd = true;
        engine().runFlag = 0;
        Msg("\nThe last cut runs to the end of the recording: the run ends here.\n");
    }
    if (node->kind == kNodeVideo)
        cutter_.video(node);
    else
        cutter_.audio(node);
}

} // namespace vexlin
