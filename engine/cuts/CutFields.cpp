// Cut points given as fields of a GOP, brought to frames.
#include "engine/cuts/CutFields.h"

namespace vexlin {

int CutFrameOfField(CutSide side, int field, const std::vector<int>& fieldsPerFrame)
{
    if (field < 0)
        return -1;
    // The first frame whose first field lies past the fields kept (start)
    // or past the last field removed (end).
    const int after = side == CutSide::kStart ? field : field + 1;
    int first = 0; // the first field of frame f
    int frame = 0;
    for (const int fields : fieldsPerFrame) {
        if (first >= after)
            return frame;
        first += fields;
        ++frame;
    }
    return frame;
}

} // namespace vexlin
