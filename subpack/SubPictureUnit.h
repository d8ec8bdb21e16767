// One DVD sub-picture unit: the run-length coded highlight picture, top field
// then bottom field, and a display control sequence that shows it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "subpack/HighlightBitmap.h"

namespace vexlin {

constexpr size_t kSubPictureBufferSize = 54244;
constexpr size_t kRleDataLimit = 53220; // the coded rows must stay below this
constexpr size_t kUnitLimit = 53221;    // and the whole unit below this
constexpr int kFirstDisplayRow = 2;
constexpr int kLastDisplayColumn = 719;
constexpr size_t kControlSequenceSize = 25;

enum class UnitStatus { ok, rleTooLarge, unitTooBig };

// Builds the unit into `unit` (replacing its contents). The display area is
// columns 0 to 719 and rows 2 to H - 1; the rows coded are those below H - 1,
// and row H - 1 too when H is odd.
// On failure prints why; `unit` then holds what was built so far.
UnitStatus BuildSubPictureUnit(const HighlightPicture& picture, std::vector<uint8_t>& unit);

} // namespace vexlin
