// Small byte tests of the demultiplexer: audio frame syncs and time stamp
// distances. Start codes are found by the shared search (StartCode.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vexlin::splitter {

inline bool IsLayerIISyncAt(const uint8_t* p) { return p[0] == 0xFF && (p[1] == 0xFD || p[1] == 0xFC); }
inline bool IsAc3SyncAt(const uint8_t* p) { return p[0] == 0x0B && p[1] == 0x77; }

// Absolute difference of two 32-bit time stamps.
inline uint32_t PtsDistance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }
// A time stamp rounded down to a whole millisecond.
inline uint32_t WholeMs(uint32_t pts) { return pts / 90 * 90; }

} // namespace vexlin::splitter
