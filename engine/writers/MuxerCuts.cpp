// MUXER with a cut list: everything is the cutter's (MuxCutter.h), and the
// run's early end at a cut that runs to the end of the recording.
#include <cstdint>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/cuts/CutList.h"
#include "engine/writers/Muxer.h"

namespace vexlin {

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
    StopAtCutToEnd(*node, stoppedAtCutToEnd);
    if (node->kind == kNodeVideo)
        cutter_.video(node);
    else
        cutter_.audio(node);
}

} // namespace vexlin
