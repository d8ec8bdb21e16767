// Messages that the analysis and the chunk parser print alike.
#pragma once

#include <cstdint>

#include "engine/core/Engine.h"
#include "engine/core/TimeText.h"
#include "engine/ty/TyFormat.h"

namespace vexlin::splitter {

// At verbosity 3, whether a record of a header-capable type is header only.
inline void AnnounceHeaderCapable(const TyRecord& record)
{
    if (engine().verbosity != 3 || !IsHeaderCapable(record.type))
        return;
    if (record.headerOnly)
        Msg("We got a %d and it is header only!\n", record.type);
    else
        Msg("We got a %d and it has body as well!\n", record.type);
}

// The time text of a PTS and a line end.
inline void PrintTimeLine(uint32_t pts)
{
    PrintTime(pts);
    Msg("\n");
}

} // namespace vexlin::splitter
