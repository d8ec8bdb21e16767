// The progress marks the console programs print while they go through a
// recording chunk by chunk: a dot every ten chunks, the count every hundred,
// and a line break now and then.
#pragma once

#include <cstdint>

namespace vexlin {

struct ProgressMarks {
    int numberWidth;    // printed width of the count ("%5d"); 0 for none
    uint64_t lineEvery; // a line break after every this many chunks
};

// Kelpo's pump and the desktop jobs; Chunkslice breaks its lines later.
constexpr ProgressMarks kPumpMarks{5, 500};
constexpr ProgressMarks kChunksliceMarks{0, 600};

// The mark for `count` chunks done (nothing for most counts).
void PrintProgressMark(uint64_t count, const ProgressMarks& marks);

} // namespace vexlin
