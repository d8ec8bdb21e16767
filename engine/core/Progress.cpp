// Progress marks through the message function.
#include "engine/core/Progress.h"

#include <cinttypes>

#include "engine/core/Engine.h"

namespace vexlin {

void PrintProgressMark(uint64_t count, const ProgressMarks& marks)
{
    // Hundreds are tested first, being multiples of ten too. At 500 kPumpMarks gives the padded
    // number and then the line break.
    if (count % 100 == 0)
        Msg("%*" PRIu64, marks.numberWidth, count);
    else if (count % 10 == 0)
        Msg(".");
    if (marks.lineEvery != 0 && count % marks.lineEvery == 0)
        Msg("\n");
}

} // namespace vexlin
