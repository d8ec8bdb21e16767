// Run-length coding of sub-picture rows.
#include "subpack/SubPictureRle.h"

namespace vexlin {

void NibbleWriter::put(unsigned nibble)
{
    // PutCode passes the code shifted but not masked, so the higher bits must go before the OR or
    // they would corrupt the stored high half.
    nibble &= 0x0F;
    if (half_)
        out_.back() = static_cast<uint8_t>(out_.back() | nibble);
    else
        out_.push_back(static_cast<uint8_t>(nibble << 4));
    half_ = !half_;
}

namespace {

constexpr int kLongestRun = 255;

// Writes the low `count` nibbles of `code`, most significant first.
void PutCode(NibbleWriter& writer, unsigned code, int count)
{
    for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
        writer.put(code >> shift);
}

} // namespace

void WriteRun(NibbleWriter& writer, int length, int value)
{
    const unsigned pixel = static_cast<unsigned>(value) & 3;
    // A run of 600 becomes 255, 255 and 90; exactly 255 skips the loop and is coded below.
    for (; length > kLongestRun; length -= kLongestRun)
        PutCode(writer, (kLongestRun << 2) | pixel, 4);
    if (length <= 0)
        return;
    // The leading zero bits reveal the code's size: length 20 of value 1 gives 0x51, written as
    // nibbles 0, 5, 1.
    const unsigned code = (static_cast<unsigned>(length) << 2) | pixel;
    if (length < 4)
        PutCode(writer, code, 1);
    else if (length < 16)
        PutCode(writer, code, 2);
    else if (length < 64)
        PutCode(writer, code, 3); // a leading 0 nibble, then the 8-bit code
    else
        PutCode(writer, code, 4); // a leading 0 nibble, then the 12-bit code
}

// Length 0 in four nibbles marks the fill, which is why WriteRun must emit nothing for an empty
// run.
void WriteFillRun(NibbleWriter& writer, int value) { PutCode(writer, static_cast<unsigned>(value) & 3, 4); }

void EncodeRow(const HighlightPicture& picture, int row, std::vector<uint8_t>& out)
{
    NibbleWriter writer(out);
    int runStart = 0;
    int runValue = picture.at(0, row);
    for (int column = 1; column < kRunColumns; ++column) {
        const int value = picture.at(column, row);
        if (value == runValue)
            continue;
        WriteRun(writer, column - runStart, runValue);
        runStart = column;
        runValue = value;
    }
    // The last run is never counted, so a blank row takes just two zero bytes.
    WriteFillRun(writer, runValue);
    writer.alignToByte();
}

} // namespace vexlin
