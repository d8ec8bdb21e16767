// Reading highlight bitmaps: the layouts paint programs write, and the
// messages for files that are not usable 8-bit BMPs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "engine/core/Engine.h"
#include "subpack/HighlightBitmap.h"
#include "tests/subpack/BmpFixture.h"

namespace vexlin {
namespace {

using testing::BmpLayout;
using testing::MakeBmp;
using testing::PaintRects;
using testing::Rect;

// Builds BMP files in memory with MakeBmp and checks what the parser makes of them. Good layouts
// must give back the painted picture with its pixels reduced to 0 or 1; bad files must return 0
// and leave one exact message. A MessageRecorder has to exist before the call whose messages are
// compared. The last test goes through a file on disk, then deletes it to provoke the open
// failure.
TEST(HighlightBitmap, LayoutsAreReadFromTheHeaders)
{
    struct LayoutCase {
        const char* name;
        int width;
        int height;
        BmpLayout layout;
    };
    // Widths that are not multiples of 4 bring junk row padding into play: a row of 601 pixels is
    // stored in 604 bytes, so 3 bytes must be skipped after it. The gap moves the pixels from
    // offset 1078 to 1178, and the two-entry table moves them to 62.
    const LayoutCase cases[] = {
        {"menu overlay", 720, 480, {}},
        {"padded rows", 601, 37, {}},
        {"pixels after a gap", 720, 21, {.gapAfterPalette = 100}},
        {"short colour table", 603, 9, {.coloursUsed = 2}},
        {"colours used 0 means 256", 30, 9, {.coloursUsed = 0}},
        {"top row first", 77, 13, {.topDown = true}},
    };
    // The rectangles touch the top row, the right edge and the bottom row, so a flipped row order
    // or a wrong stride changes the result. They stay apart only while the height is at least 6.
    for (const LayoutCase& c : cases) {
        // Values other than 0 and 1 count as highlight too.
        const std::vector<uint8_t> painted =
            PaintRects(c.width, c.height, {{0, 0, 3, 0, 1}, {5, 2, c.width - 1, 4, 7}, {1, c.height - 1, 2, c.height - 1, 255}});
        const std::vector<uint8_t> file = MakeBmp(c.width, c.height, painted, c.layout);
        HighlightPicture picture;
        MessageRecorder messages;
        ASSERT_EQ(ParseHighlightBitmap(file.data(), file.size(), picture), 1) << c.name << messages.text();
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
        std::vector<uint8_t> expected = painted;
        for (uint8_t& value : expected)
            value = value != 0;
        EXPECT_EQ(picture.pixels, expected) << c.name;
        // The last pixel of row 2 is set, yet the column just past it must read as 0.
        EXPECT_EQ(picture.at(c.width, 2), 0) << c.name;
    }
}

TEST(HighlightBitmap, UnusableFilesAreRefusedWithTheirReason)
{
    const std::vector<uint8_t> good = MakeBmp(720, 8, PaintRects(720, 8, {}));
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> file = good;
        file[at] = value;
        return file;
    };
    // Header numbers are stored low byte first: 4104 is 0x1008 and becomes 08 10 00 00.
    auto changed32 = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> file = good;
        for (int i = 0; i < 4; ++i)
            file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return file;
    };
    struct BadCase {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    };
    // `good` is 54 + 1024 + 5760 = 6838 bytes, so offset 0x10000 lies past its end. Some files
    // break more than one rule, and the message pins which check wins: height 4104 with only 8
    // rows of pixels must be refused for its size, not for being too short.
    const BadCase cases[] = {
        {"no BM", changed(0, 'X'), "ERROR: It is not a DIB bitmap file!\n"},
        {"reserved word set", MakeBmp(720, 8, PaintRects(720, 8, {}), {.reservedSet = true}),
         "ERROR: It is not a DIB bitmap file!\n"},
        {"second reserved word set", changed(8, 1), "ERROR: It is not a DIB bitmap file!\n"},
        {"headers cut short", {good.begin(), good.begin() + 30}, "ERROR: It is not a DIB bitmap file!\n"},
        {"empty file", {}, "ERROR: It is not a DIB bitmap file!\n"},
        {"24 bits", MakeBmp(720, 8, PaintRects(720, 8, {}), {.bitsPerPixel = 24}),
         "ERROR: Only 8bit BMPs are supported!\n"},
        {"run-length compressed", changed(30, 1), "ERROR: Compressed BMPs are not supported!\n"},
        {"pixels cut short", {good.begin(), good.end() - 1}, "ERROR: The bitmap file is too short!\n"},
        {"pixel offset inside the headers", changed32(10, 20), "ERROR: It is not a DIB bitmap file!\n"},
        {"pixel offset past the end", changed32(10, 0x10000), "ERROR: The bitmap file is too short!\n"},
        {"pixel offset beyond any menu", changed32(10, 0x7F000000), "ERROR: The bitmap is larger than any menu can be!\n"},
        {"rows wider than any menu", changed32(18, 5000000), "ERROR: The bitmap is larger than any menu can be!\n"},
        {"too low for the display area", MakeBmp(720, 2, PaintRects(720, 2, {})),
         "ERROR: Unsupported bitmap size 720 x 2!\n"},
        {"no width", MakeBmp(0, 8, {}), "ERROR: Unsupported bitmap size 0 x 8!\n"},
        {"taller than the display area field holds", changed32(22, 4104),
         "ERROR: Unsupported bitmap size 720 x 4104!\n"},
    };
    for (const BadCase& c : cases) {
        HighlightPicture picture;
        MessageRecorder messages;
        EXPECT_EQ(ParseHighlightBitmap(c.file.data(), c.file.size(), picture), 0) << c.name;
        EXPECT_EQ(messages.text(), c.message) << c.name;
    }
}

TEST(HighlightBitmap, ReadsFromAFileOrSaysItCannot)
{
    const std::string path = ::testing::TempDir() + "subpack_bitmap_test_" + std::to_string(getpid()) + ".bmp";
    const std::vector<uint8_t> file = MakeBmp(720, 480, PaintRects(720, 480, {{10, 20, 30, 40, 1}}));
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    // Closing flushes the buffered bytes, so the reader below gets the whole file.
    std::fclose(out);

    HighlightPicture picture;
    ASSERT_EQ(ReadHighlightBitmap(path.c_str(), picture), 1);
    EXPECT_EQ(picture.at(10, 20), 1);
    EXPECT_EQ(picture.at(30, 40), 1);
    EXPECT_EQ(picture.at(31, 40), 0);
    std::remove(path.c_str());

    // Created after the successful read, so it records only the failing one.
    MessageRecorder messages;
    EXPECT_EQ(ReadHighlightBitmap(path.c_str(), picture), 0);
    EXPECT_EQ(messages.text(), "Failed to open the file!\n");
}

} // namespace
} // namespace vexlin
