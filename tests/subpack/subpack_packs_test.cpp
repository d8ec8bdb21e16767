// The menu's packs: their header bytes, padding, and the stuffing of packs that end a few bytes short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "engine/readers/FileReader.h"
#include "subpack/MenuPacks.h"

namespace vexlin {
namespace {

// Writes menu packs and compares the resulting bytes with literal hex and with computed lengths.
// The first test encodes a pack header straight into memory; the others send packs through
// MenuPackWriter to a temporary file, read it back with written(), and find pack k at k *
// kPackSize. That addressing relies on packs having one fixed size, so the tests check the file
// size before they index into it.
std::string Hex(const uint8_t* bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TEST(MenuPacks, PackHeaderSplitsTheScrAndCarriesTheMuxRate)
{
    uint8_t pack[kPackSize];
    BitWriter bits;
    bits.init(pack, kPackSize);
    // The extension counts 0 to 299 within one base unit: 90001 * 300 + 1 = 27000301. The base is
    // stored in groups of 3, 15 and 15 bits with a marker bit after each, here 0, 2 and 24465, so
    // this value exercises the split between the lower two groups.
    WritePackHeader(bits, 27000301, kMenuMuxRate); // base 90001, extension 1
    // Stops the test on a short header, since Hex would then read bytes of `pack` that were never
    // set.
    ASSERT_EQ(bits.bytePosition(), 14u);
    EXPECT_EQ(Hex(pack, 14), "000001ba440016fc8c032e6303f8");
}

// GoogleTest makes a new object for each test and runs TearDown even after a failed ASSERT in the
// body, so the file is removed then too.
class MenuPackFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest runs these tests side by side: one file per process.
        path_ = ::testing::TempDir() + "subpack_packs_test_" + std::to_string(getpid()) + ".mpg";
        ASSERT_EQ(output_.open(path_.c_str(), "wb"), 1);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    std::vector<uint8_t> written()
    {
        // The file must be complete before a second stream reads it. Call this once, after the
        // last pack is written.
        output_.close();
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string path_;
    FileReader output_;
};

TEST_F(MenuPackFile, NavigationPackFillsTheFirstPackAndTheScrSteps)
{
    MenuPackWriter packs(output_);
    ASSERT_EQ(packs.writeNavigationPack(), 1);
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(packs.writePesPack(MenuVideoHeader(false), data, 3), 1);
    // The clock moves one step per pack, so the first pack carries 0 and the second carries 146 *
    // 300 + 85 = 43885.
    EXPECT_EQ(packs.scr(), 2 * kMenuScrStep);
    const std::vector<uint8_t> file = written();
    ASSERT_EQ(file.size(), 2u * kPackSize);
    EXPECT_EQ(Hex(file.data(), 14), "000001ba4400040004012e6303f8");
    EXPECT_EQ(Hex(file.data() + 14, 24), "000001bb001280c4e104e17fb9e0e8b8c020bde03abfe002");
    // Lengths exclude a packet's own 6 bytes: 0x03d4 is 980, so the first packet spans 986 bytes
    // from 38 to 1024. 0x03fa is 1018, which takes the second from there to 2048.
    EXPECT_EQ(Hex(file.data() + 38, 6), "000001bf03d4");
    EXPECT_EQ(Hex(file.data() + 38 + 986, 6), "000001bf03fa");
    for (int i = 44; i < kPackSize; ++i) {
        if (i < 38 + 986 || i >= 38 + 986 + 6) {
            ASSERT_EQ(file[static_cast<size_t>(i)], 0) << i;
        }
    }
    // The second pack starts one step (base 146, extension 85) later.
    EXPECT_EQ(Hex(file.data() + kPackSize, 14), "000001ba4400040494ab2e6303f8");
}

TEST_F(MenuPackFile, PesHeadersOfVideoAndSubPicture)
{
    struct HeaderCase {
        const char* name;
        PesHeader header;
        int payload;
        const char* bytes; // the sub-picture's sub-stream byte included
    };
    const HeaderCase cases[] = {
        {"first video", MenuVideoHeader(true), 2012, "000001e007ec88c10d3100017d29110001 36c71e60e8"},
        {"later video", MenuVideoHeader(false), 2025, "000001e007ec880000"},
        {"first sub-picture", MenuSubPictureHeader(true), 2016, "000001bd07ec8881082100017d291e603a20"},
        {"later sub-picture", MenuSubPictureHeader(false), 2024, "000001bd07ec81000020"},
        {"stuffed video", MenuVideoHeader(false), 2022, "000001e007ec880003ffffff"},
    };
    MenuPackWriter packs(output_);
    std::vector<uint8_t> data(kPackSize, 0x5A);
    for (const HeaderCase& c : cases)
        ASSERT_EQ(packs.writePesPack(c.header, data.data(), c.payload), 1) << c.name;
    const std::vector<uint8_t> file = written();
    ASSERT_EQ(file.size(), std::size(cases) * kPackSize);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const HeaderCase& c = cases[k];
        std::string expected = c.bytes;
        // The blanks only make the literals easier to read; they must go before two digits are
        // counted as one byte.
        std::erase(expected, ' ');
        const int size = static_cast<int>(expected.size() / 2);
        const uint8_t* pack = file.data() + k * kPackSize;
        EXPECT_EQ(Hex(pack + 14, size), expected) << c.name;
        EXPECT_EQ(14 + size + c.payload, kPackSize) << c.name; // each fills a pack exactly
        EXPECT_TRUE(std::all_of(pack + 14 + size, pack + kPackSize, [](uint8_t b) { return b == 0x5A; })) << c.name;
    }
}

TEST_F(MenuPackFile, ShortPacksArePaddedOrStuffed)
{
    // A later video pack holds 2025 bytes; a gap of 6 or more bytes becomes a
    // padding packet, a smaller one stuffing in the PES header.
    struct GapCase {
        int free;
        int stuffing;
        int paddingLength; // -1: no padding packet
    };
    // A padding packet needs 6 bytes for its start code and length, so 5 free bytes can only be
    // stuffing, while 6 make a packet of length 0. The last case leaves a single payload byte:
    // 2024 - 6 = 2018.
    const GapCase cases[] = {{0, 0, -1}, {1, 1, -1}, {5, 5, -1}, {6, 0, 0}, {7, 0, 1}, {2024, 0, 2018}};
    MenuPackWriter packs(output_);
    std::vector<uint8_t> data(2025);
    // The pattern repeats only after 256 bytes, so a shifted or dropped byte shows up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    const PesHeader header = MenuVideoHeader(false);
    ASSERT_EQ(MenuPackWriter::payloadRoom(header), 2025);
    for (const GapCase& c : cases)
        ASSERT_EQ(packs.writePesPack(header, data.data(), 2025 - c.free), 1);
    const std::vector<uint8_t> file = written();
    ASSERT_EQ(file.size(), std::size(cases) * kPackSize);
    for (size_t k = 0; k < std::size(cases); ++k) {
        const GapCase& c = cases[k];
        const uint8_t* pack = file.data() + k * kPackSize;
        const uint8_t* pes = pack + 14;
        const int length = 2025 - c.free;
        EXPECT_EQ(pes[6], 0x88) << c.free;
        EXPECT_EQ(pes[8], c.stuffing) << c.free;
        // The length counts the 3 header bytes after it, the stuffing and the payload: with 5 free
        // bytes, 2020 + 3 + 5 = 2028.
        EXPECT_EQ(pes[4] * 256 + pes[5], length + 3 + c.stuffing) << c.free;
        for (int i = 0; i < c.stuffing; ++i)
            EXPECT_EQ(pes[9 + i], 0xFF) << c.free;
        const uint8_t* payload = pes + 9 + c.stuffing;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + length, payload)) << c.free;
        const uint8_t* padding = payload + length;
        // Without a padding packet the payload must end the pack, and the checks below would read
        // beyond it.
        if (c.paddingLength < 0) {
            EXPECT_EQ(padding, pack + kPackSize) << c.free;
            continue;
        }
        EXPECT_EQ(Hex(padding, 4), "000001be") << c.free;
        EXPECT_EQ(padding[4] * 256 + padding[5], c.paddingLength) << c.free;
        EXPECT_EQ(padding + 6 + c.paddingLength, pack + kPackSize) << c.free;
        for (int i = 0; i < c.paddingLength; ++i)
            ASSERT_EQ(padding[6 + i], 0xFF) << c.free;
    }
}

} // namespace
} // namespace vexlin
