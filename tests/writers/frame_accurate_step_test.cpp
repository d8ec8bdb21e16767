// The frame-accurate step on a GOP whose sequence header is missing or
// damaged to a picture size of nothing: a damaged GOP, whose side of the cut
// is made on its GOP boundary with a message (the run goes on), and no
// plug-in is loaded for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mux/MuxNode.h"
#include "engine/writers/FrameAccurate.h"

namespace vexlin {
namespace {

TEST(FrameAccurateStep, DamagedSequenceHeaderCutsOnTheGopBoundary)
{
    const std::vector<uint8_t> picture = {0, 0, 1, 0, 0x00, 0x0F, 0xFF, 0xF8};
    auto sequence = [&](uint8_t b4, uint8_t b5, uint8_t b6) {
        std::vector<uint8_t> bytes = {0, 0, 1, 0xB3, b4, b5, b6, 0x24, 0x1D, 0x4C, 0x23, 0x81};
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> firstFrame;
        const char* why;
    } cases[] = {
        {"no sequence header", picture, "ERROR: The GOP at the cut point has no sequence header to decode it with.\n"},
        {"width 0", sequence(0x00, 0x01, 0xE0),
         "ERROR: The sequence header of the GOP at the cut point gives no picture size.\n"},
        {"height 0", sequence(0x2D, 0x00, 0x00),
         "ERROR: The sequence header of the GOP at the cut point gives no picture size.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngine();
        engine().programDirectory = "/nonexistent"; // no plug-in to be had: it must not be needed
        MuxNode* gop = NewVideoNode(static_cast<uint32_t>(c.firstFrame.size()), 900000);
        ASSERT_NE(gop, nullptr);
        std::memcpy(gop->data, c.firstFrame.data(), c.firstFrame.size());
        FrameAccurateJob job;
        job.gop = gop;
        job.side = 1;
        job.frameNumber = 7;
        job.workBase = ::testing::TempDir() + "frame_accurate_step";
        job.where = "cut 0 (00:00:10.000 -> 00:00:12.000)";
        ReencodeInProgress run;
        MessageRecorder messages;
        EXPECT_EQ(StartReencode(job, run), kFaeGopBoundary);
        EXPECT_EQ(messages.text(),
                  std::string(c.why) + "The end of cut 0 (00:00:10.000 -> 00:00:12.000) is made on the GOP boundary.\n");
        EXPECT_FALSE(run.running());
        FreeNodeList(&gop);
    }
    ResetEngine();
}

} // namespace
} // namespace vexlin
