// Where a frame-accurate cut point falls, in frames. A cut file names it as
// Cutdesk's frame editor shows it: a field of the GOP's field list (display
// order from the GOP's I-frame, two fields per frame, three when the frame
// has repeat_first_field), the first field removed at a cut's start and the
// last field removed at its end. The multiplexers re-encode whole frames:
// a frame is left out exactly when its first field is, so a cut point inside
// a frame goes to the next frame boundary.
#pragma once

#include <vector>

namespace vexlin {

enum class CutSide { kStart, kEnd };

// `field` of a cut's start (the first field removed) gives the first frame
// removed; of its end (the last field removed), the first frame kept. -1
// (the GOP boundary) stays -1. `fieldsPerFrame` holds the field count of
// each frame of the GOP in display order; a field past them gives the
// frame count (at a start nothing of the GOP is removed, at an end nothing
// is kept).
int CutFrameOfField(CutSide side, int field, const std::vector<int>& fieldsPerFrame);

} // namespace vexlin
