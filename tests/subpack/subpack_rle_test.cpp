// Run-length code of sub-picture rows and the layout of the sub-picture unit.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Engine.h"
#include "subpack/SubPictureRle.h"
#include "subpack/SubPictureUnit.h"
#include "tests/subpack/BmpFixture.h"

namespace vexlin {
namespace {

// Checks the run-length coding of sub-picture rows from single runs up to whole units, comparing
// bytes as hex text. The first tests drive the nibble writer directly, the next codes single rows,
// and the last ones build complete units and compare their header, two fields and control
// sequence. The expected bytes are literals, so a change in the code or the layout shows up as a
// differing string. Hex prints the high half of a byte first, so one character stands for one
// nibble of code.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

struct RunCase {
    int length;
    int value;
    const char* nibbles; // -1 length: the fill code
};

TEST(SubPictureRle, RunCodesByLength)
{
    // A run is written as length * 4 + value, and leading zeros tell how many nibbles it takes:
    // one up to length 3, two up to 15, three up to 63, four up to 255. So 16 of 0 is 0x40,
    // written 040. Longer runs are cut at 255: 719 is 255 + 255 + 209, and 209 * 4 = 0x344. A fill
    // code is four nibbles with length 0.
    const RunCase cases[] = {
        {1, 1, "5"},
        {3, 0, "c"},
        {4, 1, "11"},
        {15, 1, "3d"},
        {16, 0, "040"},
        {63, 1, "0fd"},
        {64, 0, "0100"},
        {255, 1, "03fd"},
        {256, 1, "03fd5"},
        {510, 2, "03fe03fe"},
        {719, 0, "03fc03fc0344"},
        {-1, 1, "0001"},
        {-1, 0, "0000"},
    };
    for (const RunCase& c : cases) {
        std::vector<uint8_t> out;
        NibbleWriter writer(out);
        if (c.length < 0)
            WriteFillRun(writer, c.value);
        else
            WriteRun(writer, c.length, c.value);
        writer.alignToByte();
        std::string expected = c.nibbles;
        if (expected.size() % 2)
            expected += '0'; // the pending half byte is completed with 0
        EXPECT_EQ(Hex(out), expected) << "run " << c.length << " of " << c.value;
    }
}

// Runs aren't aligned: the 10 of the second run has its 1 in the first byte and its 0 in the
// second. The codes make nine nibbles, so alignToByte adds one to complete five bytes.
TEST(SubPictureRle, NibblesPackAcrossRunsAndRowsEndOnAByte)
{
    std::vector<uint8_t> out;
    NibbleWriter writer(out);
    WriteRun(writer, 1, 1);  // 5
    WriteRun(writer, 4, 0);  // 10
    WriteRun(writer, 2, 1);  // 9
    WriteRun(writer, 1, 1);  // 5
    WriteFillRun(writer, 0); // 0000, then the padding nibble
    writer.alignToByte();
    EXPECT_EQ(Hex(out), "5109500000");
}

HighlightPicture Blank(int width, int height)
{
    HighlightPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return picture;
}

// Pixels lie row by row, so column 100 of row 3 at width 720 is index 2260. The column must stay
// below the width, or the write lands in a later row.
void Set(HighlightPicture& picture, int column, int row, uint8_t value = 1)
{
    picture.pixels[static_cast<size_t>(row) * static_cast<size_t>(picture.width) + static_cast<size_t>(column)] = value;
}

TEST(SubPictureRle, RowsCodeColumnsUpTo718AndFillTheRest)
{
    struct RowCase {
        const char* name;
        int width;
        std::vector<int> highlighted;
        const char* bytes;
    };
    // The run that holds column 718 is written as the fill code, so column 719 takes the same
    // value whatever its pixel says. With 718 highlighted, the 718 zeros before it are 255 + 255 +
    // 208, giving 03fc 03fc 0340, and 0001 fills the rest with 1.
    const RowCase cases[] = {
        {"empty row", 720, {}, "0000"},
        {"column 719 alone is covered by the fill of column 718", 720, {719}, "0000"},
        {"column 718 starts the last run", 720, {718}, "03fc03fc03400001"},
        {"runs inside the row", 720, {0, 1, 2, 10}, "d1c50000"},
        {"a narrow picture is transparent right of its width", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "290000"},
        {"a wide picture is cut at column 719", 900, {718, 719, 800}, "03fc03fc03400001"},
    };
    for (const RowCase& c : cases) {
        HighlightPicture picture = Blank(c.width, 4);
        for (int column : c.highlighted)
            Set(picture, column, 2);
        std::vector<uint8_t> out;
        EncodeRow(picture, 2, out);
        EXPECT_EQ(Hex(out), c.bytes) << c.name;
    }
}

TEST(SubPictureUnit, LayoutOfABitmapWithoutHighlight)
{
    // Rows 2, 4, 6 form the top field and 3, 5 the bottom field; row 7 (H - 1)
    // carries no data.
    std::vector<uint8_t> unit;
    ASSERT_EQ(BuildSubPictureUnit(Blank(720, 8), unit), UnitStatus::ok);
    // The sizes add up as 4 header bytes, 5 coded rows of 2 bytes and 25 bytes of control
    // sequence: 39, or 0x27.
    EXPECT_EQ(Hex(unit), std::string("0027000e")  // size 39, control sequence at 14
                             + "000000000000"   // top field: three fill codes
                             + "00000000"       // bottom field: two
                             + "0000000e"       // delay 0, the next sequence is itself
                             + "00"             // forced start of display
                             + "03ffff"         // colours
                             + "04fff0"         // contrast
                             + "050002cf002007" // columns 0-719, rows 2-7
                             + "060004000a"     // field offsets 4 and 10
                             + "ffff");
}

TEST(SubPictureUnit, AnOddHeightCodesTheLastRowOfTheTopField)
{
    // H = 7: the display area 2-6 holds three top field rows (2, 4, 6) and two
    // bottom field rows; all five are coded, row 6 with its highlight.
    HighlightPicture picture = Blank(720, 7);
    // A row of one value shrinks to a single fill code, here 0001 as the last two bytes of the top
    // field. The offsets therefore equal those of the empty picture of height 8.
    for (int column = 0; column < 720; ++column)
        Set(picture, column, 6);
    std::vector<uint8_t> unit;
    ASSERT_EQ(BuildSubPictureUnit(picture, unit), UnitStatus::ok);
    EXPECT_EQ(Hex(unit), std::string("0027000e") + "000000000001" + "00000000" + "0000000e" + "00" + "03ffff" +
                             "04fff0" + "050002cf002006" + "060004000a" + "ffff");
}

TEST(SubPictureUnit, FullMenuOverlayCoversRows2To478)
{
    HighlightPicture picture = Blank(720, 480);
    Set(picture, 100, 2);   // first top field row
    Set(picture, 100, 3);   // first bottom field row
    Set(picture, 100, 479); // row H - 1: not coded
    std::vector<uint8_t> unit;
    ASSERT_EQ(BuildSubPictureUnit(picture, unit), UnitStatus::ok);
    // A row with one pixel at column 100: run of 100 zeros, one pixel of 1,
    // the fill code: 0190 5 0000 and the padding nibble, 5 bytes.
    const size_t topRows = 239, bottomRows = 238; // rows 2..478 and 3..477
    // Apart from the one marked row in each field, a row is a two-byte fill code. That puts the
    // bottom field at 4 + 5 + 238 * 2 = 485 and the control sequence at 485 + 5 + 237 * 2 = 964.
    const size_t bottom = 4 + 5 + (topRows - 1) * 2;
    const size_t control = bottom + 5 + (bottomRows - 1) * 2;
    // If row 479 were coded, its bytes would move the control sequence and this size would no
    // longer match.
    ASSERT_EQ(unit.size(), control + kControlSequenceSize);
    EXPECT_EQ(unit[0] * 256 + unit[1], static_cast<int>(unit.size()));
    EXPECT_EQ(unit[2] * 256 + unit[3], static_cast<int>(control));
    EXPECT_EQ(Hex({unit.begin() + 4, unit.begin() + 9}), "0190500000");
    EXPECT_EQ(Hex({unit.begin() + static_cast<long>(bottom), unit.begin() + static_cast<long>(bottom) + 5}),
              "0190500000");
    const std::vector<uint8_t> tail(unit.begin() + static_cast<long>(control), unit.end());
    // The narrowing casts keep the low byte, so 964 becomes 03 and c4, high byte first as in the
    // unit.
    const std::string controlHex = Hex({static_cast<uint8_t>(control >> 8), static_cast<uint8_t>(control)});
    const std::string bottomHex = Hex({static_cast<uint8_t>(bottom >> 8), static_cast<uint8_t>(bottom)});
    // Columns and rows are packed as 12-bit pairs: 0021df is rows 2 to 0x1df = 479. The display
    // area thus includes the last row although it has no code.
    EXPECT_EQ(Hex(tail), "0000" + controlHex + "0003ffff04fff0" + "050002cf0021df" + "060004" + bottomHex + "ffff");
}

HighlightPicture PictureWithRleSize(size_t rleBytes)
{
    int height = 0;
    HighlightPicture picture;
    picture.pixels = testing::PaintWithRleSize(rleBytes, height);
    picture.width = 720;
    picture.height = height;
    return picture;
}

TEST(SubPictureUnit, SizeLimits)
{
    struct LimitCase {
        size_t rleBytes;
        UnitStatus status;
        const char* message;
    };
    // Two limits meet here. The whole unit may take 53220 bytes, which leaves 53191 for the rows
    // after 4 + 25 bytes of header and control sequence. Row data of 53220 bytes or more gets the
    // other status and message.
    const LimitCase cases[] = {
        {53191, UnitStatus::ok, ""},                    // a unit of 53220 bytes
        {53192, UnitStatus::unitTooBig, "ERROR: Sub-Picture Image is too big for the buffer!\n"},
        {53219, UnitStatus::unitTooBig, "ERROR: Sub-Picture Image is too big for the buffer!\n"},
        {53220, UnitStatus::rleTooLarge, "Error: RLE Image data too large!\n"},
        {60001, UnitStatus::rleTooLarge, "Error: RLE Image data too large!\n"},
    };
    for (const LimitCase& c : cases) {
        const HighlightPicture picture = PictureWithRleSize(c.rleBytes);
        MessageRecorder messages;
        std::vector<uint8_t> unit;
        EXPECT_EQ(BuildSubPictureUnit(picture, unit), c.status) << c.rleBytes;
        EXPECT_EQ(messages.text(), c.message) << c.rleBytes;
        // A unit that is too big is still built in full, so its size is checked as well.
        if (c.status != UnitStatus::rleTooLarge) {
            EXPECT_EQ(unit.size(), 4 + c.rleBytes + kControlSequenceSize);
        }
    }
}

} // namespace
} // namespace vexlin
