// Builds the sub-picture unit of a menu highlight.
#include "subpack/SubPictureUnit.h"

#include "engine/core/Engine.h"
#include "subpack/SubPictureRle.h"

namespace vexlin {

namespace {

constexpr size_t kUnitHeaderSize = 4; // unit size and control sequence offset

void Put16(std::vector<uint8_t>& out, size_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Set16(std::vector<uint8_t>& out, size_t at, size_t value)
{
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

// Codes the rows first, first + 2, ... below lastRow; false once the coded
// data has reached the limit.
bool EncodeField(const HighlightPicture& picture, int first, int lastRow, std::vector<uint8_t>& unit)
{
    for (int row = first; row < lastRow; row += 2) {
        EncodeRow(picture, row, unit);
        if (unit.size() - kUnitHeaderSize >= kRleDataLimit) {
            Msg("Error: RLE Image data too large!\n");
            return false;
        }
    }
    return true;
}

} // namespace

UnitStatus BuildSubPictureUnit(const HighlightPicture& picture, std::vector<uint8_t>& unit)
{
    unit.assign(kUnitHeaderSize, 0);
    const int lastRow = picture.height - 1;
    // Row H - 1 is left out, except when it belongs to the top field (H odd):
    // a decoder reads one top field row per two display rows, and without it
    // would show the first bottom field row there. When H is even the missing
    // bottom row reads the control sequence's leading zeros: transparent.
    const int topFieldEnd = picture.height % 2 != 0 ? picture.height : lastRow;
    const size_t topOffset = unit.size();
    if (!EncodeField(picture, kFirstDisplayRow, topFieldEnd, unit))
        return UnitStatus::rleTooLarge;
    const size_t bottomOffset = unit.size();
    if (!EncodeField(picture, kFirstDisplayRow + 1, lastRow, unit))
        return UnitStatus::rleTooLarge;

    const size_t control = unit.size();
    Put16(unit, 0);       // delay: show at once
    Put16(unit, control); // the next sequence is this one: it is the last
    unit.push_back(0x00); // forced start of display
    unit.push_back(0x03); // colours
    unit.push_back(0xFF);
    unit.push_back(0xFF);
    unit.push_back(0x04); // contrast: background transparent, the rest opaque
    unit.push_back(0xFF);
    unit.push_back(0xF0);
    unit.push_back(0x05); // display area: columns 0-719, rows 2 to H - 1
    const unsigned area[4] = {0, kLastDisplayColumn, kFirstDisplayRow, static_cast<unsigned>(lastRow)};
    unit.push_back(static_cast<uint8_t>(area[0] >> 4));
    unit.push_back(static_cast<uint8_t>((area[0] << 4) | (area[1] >> 8)));
    unit.push_back(static_cast<uint8_t>(area[1]));
    unit.push_back(static_cast<uint8_t>(area[2] >> 4));
    unit.push_back(static_cast<uint8_t>((area[2] << 4) | (area[3] >> 8)));
    unit.push_back(static_cast<uint8_t>(area[3]));
    unit.push_back(0x06); // where the two fields' data start
    Put16(unit, topOffset);
    Put16(unit, bottomOffset);
    unit.push_back(0xFF); // end of commands
    unit.push_back(0xFF);

    Set16(unit, 0, unit.size());
    Set16(unit, 2, control);
    if (unit.size() >= kUnitLimit) {
        Msg("ERROR: Sub-Picture Image is too big for the buffer!\n");
        return UnitStatus::unitTooBig;
    }
    return UnitStatus::ok;
}

} // namespace vexlin
