// The fields of a GOP list as the frame editor counts them: display order
// from the I-frame to the next I-frame's display, two fields a frame, three
// with repeat_first_field.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/mux/MuxNode.h"
#include "engine/writers/FrameAccurate.h"
#include "plugins/api/FrameDecoderApi.h"
#include "tests/writers/MuxTestFrames.h"

namespace vexlin {
namespace {

constexpr int64_t kFrame = 3003;

// A picture whose coding extension says whether its first field repeats.
MuxNode* Picture(int type, int temporalReference, int64_t pts, bool repeat, std::mt19937& random, MuxNode** list)
{
    std::vector<uint8_t> bytes = test::PictureBytes(type, temporalReference, 96, random);
    size_t at = 0;
    while (!(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && bytes[at + 3] == 0))
        ++at;
    // Extension id 8, all f_codes 15, frame picture, top field first.
    const uint8_t extension[] = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, static_cast<uint8_t>(0x80 | (repeat ? 0x02 : 0)), 0x80};
    std::memcpy(bytes.data() + at + 8, extension, sizeof extension);
    MuxNode* node = NewVideoNode(static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(pts));
    std::memcpy(node->data, bytes.data(), bytes.size());
    AppendNode(list, node);
    return node;
}

TEST(GopFieldCounts, DisplayOrderUpToTheNextIFrame)
{
    std::mt19937 random(3);
    MuxNode* gop = nullptr;
    // Decode order I2 P5 B3 B4 P8 B6 B7 | I11 B9 B10 (display 2 .. 10 kept);
    // B4 and B9 repeat their first field.
    const int64_t t = 900000;
    Picture(1, 2, t, false, random, &gop);
    Picture(2, 5, t + 3 * kFrame, false, random, &gop);
    Picture(3, 3, t + 1 * kFrame, false, random, &gop);
    Picture(3, 4, t + 2 * kFrame, true, random, &gop);
    Picture(2, 8, t + 6 * kFrame, false, random, &gop);
    Picture(3, 6, t + 4 * kFrame, false, random, &gop);
    Picture(3, 7, t + 5 * kFrame, false, random, &gop);
    Picture(1, 11, t + 9 * kFrame, false, random, &gop);
    Picture(3, 9, t + 7 * kFrame, true, random, &gop);
    Picture(3, 10, t + 8 * kFrame, false, random, &gop);
    EXPECT_EQ(GopFieldCounts(gop), (std::vector<int>{2, 2, 3, 2, 2, 2, 2, 3, 2}));
    // Fields 4 to 6 are B4's, 6 the repeated one: a start there removes from
    // P5 (display frame 3) on, an end there keeps from P5 on.
    EXPECT_EQ(GopCutFrame(kFaeSideStart, 4, gop), 2);
    EXPECT_EQ(GopCutFrame(kFaeSideStart, 6, gop), 3);
    EXPECT_EQ(GopCutFrame(kFaeSideEnd, 6, gop), 3);
    EXPECT_EQ(GopCutFrame(kFaeSideEnd, 7, gop), 4);
    EXPECT_EQ(GopCutFrame(kFaeSideEnd, -1, gop), -1);
    FreeNodeList(&gop);

    // A GOP cut short by the end of the input: every frame there is.
    std::mt19937 again(3);
    Picture(1, 0, t, false, again, &gop);
    Picture(2, 1, t + kFrame, true, again, &gop);
    EXPECT_EQ(GopFieldCounts(gop), (std::vector<int>{2, 3}));
    FreeNodeList(&gop);
    EXPECT_TRUE(GopFieldCounts(nullptr).empty());
}

} // namespace
} // namespace vexlin
