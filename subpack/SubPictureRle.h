// The run-length code of DVD sub-picture rows: runs of 2-bit pixel values in
// nibble-aligned codes of 1 to 4 nibbles, each row ending on a byte boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "subpack/HighlightBitmap.h"

namespace vexlin {

// Columns 0 to 718 decide the runs of a row; the last run is coded as
// "fill to the end of the row", which covers column 719 as well.
constexpr int kRunColumns = 719;

// Appends nibbles, most significant first, to a byte vector.
class NibbleWriter {
public:
    explicit NibbleWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(unsigned nibble);
    // Completes a pending half byte with a 0 nibble.
    void alignToByte() { half_ = false; }

private:
    std::vector<uint8_t>& out_;
    bool half_ = false;
};

// One run of `length` (1 or more) pixels of `value` (0 to 3); runs longer than
// 255 become repeated 255-pixel codes and a rest.
void WriteRun(NibbleWriter& writer, int length, int value);
// The code that fills the rest of the row with `value`.
void WriteFillRun(NibbleWriter& writer, int value);
// Codes one picture row and appends it, byte aligned, to `out`.
void EncodeRow(const HighlightPicture& picture, int row, std::vector<uint8_t>& out);

} // namespace vexlin
