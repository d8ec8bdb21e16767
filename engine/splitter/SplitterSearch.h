// Small helpers of the demultiplexer: time stamp distances. Start codes are
// found by the shared search (StartCode.h), audio frame syncs by the tests
// of AudioHeaders.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexlin::splitter {

// Absolute difference of two 32-bit time stamps.
inline uint32_t PtsDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
// A time stamp rounded down to a whole millisecond.
inline uint32_t WholeMs(uint32_t pts) { return pts / 90 * 90; }

} // namespace vexlin::splitter
