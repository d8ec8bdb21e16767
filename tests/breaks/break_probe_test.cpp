// The break finder's measuring writer on hand-made frames.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/breaks/BreakProbe.h"
#include "engine/core/Engine.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mux/MuxNode.h"

namespace {

using namespace vexlin;

constexpr int64_t kFrame = 3003;

// A picture header alone, of picture coding type `type`.
MuxNode* Picture(int type, int64_t pts)
{
    MuxNode* node = NewVideoNode(8, static_cast<uint32_t>(pts));
    const uint8_t header[8] = {0x00, 0x00, 0x01, 0x00, 0x00, static_cast<uint8_t>(type << 3), 0xFF, 0xF8};
    std::memcpy(node->data, header, sizeof header);
    return node;
}

// A recording whose only I-frame is its first picture (ten minutes of
// P-pictures after it) is held a few seconds at a time, not whole.
TEST(BreakProbe, OneLongGopIsNotHeldWhole)
{
    engine().frameDuration = kFrame;
    BreakSettings settings;
    BREAKPROBE probe(settings);
    const int64_t start = 900000;
    const int frames = 10 * 60 * 30;
    size_t mostHeld = 0;
    for (int index = 0; index < frames; ++index) {
        probe.process(Picture(index == 0 ? kFrameI : kFrameP, start + index * kFrame));
        mostHeld = std::max(mostHeld, probe.heldFrames());
    }
    probe.close();
    EXPECT_EQ(probe.signals().videoFrames, frames);
    EXPECT_EQ(probe.signals().iFrames.size(), 1u);
    EXPECT_LT(mostHeld, static_cast<size_t>(40 * 30)); // well under a minute of pictures
    EXPECT_EQ(probe.heldFrames(), 0u);
}

} // namespace
