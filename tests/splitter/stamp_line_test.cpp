// The stamp line: a stamp the stamps after it do not follow is re-timed from
// its neighbours; a jump they follow is kept; the clock passing 2^32 stays on
// the line, a step back across it does not.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "engine/splitter/StampLine.h"

namespace vexlin {
namespace {

constexpr int64_t kFrame = 2160;
constexpr uint32_t kTwoTo32Less = 0xFFFFFFFFu - 5 * kFrame; // a few frames short of 2^32

struct LineCase {
    const char* name;
    std::vector<uint32_t> in;
    std::vector<uint32_t> out;
    std::vector<int> retimed; // indexes whose stamps were replaced
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

std::vector<uint32_t> Steps(uint32_t start, int count)
{
    std::vector<uint32_t> stamps;
    for (int i = 0; i < count; ++i)
        stamps.push_back(start + static_cast<uint32_t>(i * kFrame));
    return stamps;
}

std::vector<uint32_t> With(std::vector<uint32_t> stamps, size_t index, uint32_t value)
{
    stamps[index] = value;
    return stamps;
}

// A jump of `by` from index `at` on.
std::vector<uint32_t> Jumped(std::vector<uint32_t> stamps, size_t at, uint32_t by)
{
    for (size_t i = at; i < stamps.size(); ++i)
        stamps[i] += by;
    return stamps;
}

const LineCase kCases[] = {
    {"OnTheLine", Steps(90000, 10), Steps(90000, 10), {}},
    {"OneAnHourAhead", With(Steps(90000, 10), 4, 90000 + 4 * kFrame + 324000000), Steps(90000, 10), {4}},
    {"OneTenMinutesBack", With(Steps(90000, 10), 4, 90000 + 4 * kFrame - 54000000), Steps(90000, 10), {4}},
    {"TwoInARowDamaged", With(With(Steps(90000, 10), 4, 7), 5, 99999999), Steps(90000, 10), {4, 5}},
    {"FirstStampWild", With(Steps(90000, 10), 0, 1944090000), Steps(90000, 10), {0}},
    {"LastStampWild", With(Steps(90000, 10), 9, 5), Steps(90000, 10), {9}},
    {"ConfirmedJumpAhead", Jumped(Steps(90000, 10), 4, 900000), Jumped(Steps(90000, 10), 4, 900000), {}},
    {"ConfirmedJumpBack", Jumped(Steps(9000000, 10), 4, 0u - 1800000u), Jumped(Steps(9000000, 10), 4, 0u - 1800000u),
     {}},
    {"ClockPassing2To32", Steps(kTwoTo32Less, 12), Steps(kTwoTo32Less, 12), {}},
    // Just past 2^32 a step back of the same size as the wrap's leaves the line.
    {"OneBackAcross2To32", With(Steps(1000, 10), 4, 1000 + 4 * kFrame - 20000000), Steps(1000, 10), {4}},
};

class StampLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(StampLineCases, SettlesEveryStamp)
{
    const LineCase& c = GetParam();
    StampLine line(StampLine::Stream::kAudio);
    std::vector<StampLine::Settled> settled;
    for (uint32_t stamp : c.in) {
        MuxNode* node = NewAudioNode(4, stamp);
        node->pts = stamp;
        line.take(node, kFrame, settled);
    }
    line.finish(settled);
    ASSERT_EQ(settled.size(), c.in.size());
    std::vector<uint32_t> out;
    std::vector<int> retimed;
    for (size_t i = 0; i < settled.size(); ++i) {
        out.push_back(static_cast<uint32_t>(settled[i].node->pts));
        if (settled[i].retimed)
            retimed.push_back(static_cast<int>(i));
        FreeNode(&settled[i].node);
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(retimed, c.retimed);
    EXPECT_EQ(line.retimedCount(), c.retimed.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, StampLineCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Video in decode order (I2 B0 B1 P5 B3 B4 ...): a damaged frame takes the
// stamp its temporal reference gives within the GOP, exactly.
TEST(StampLine, VideoFramesTakeTheirDisplayPlace)
{
    constexpr int64_t kVideoFrame = 3003;
    const int order[] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
    for (size_t damaged : {size_t{0}, size_t{1}, size_t{3}, size_t{7}}) {
        SCOPED_TRACE(damaged);
        StampLine line(StampLine::Stream::kVideo);
        std::vector<StampLine::Settled> settled;
        std::vector<uint32_t> truth;
        for (size_t i = 0; i < std::size(order); ++i) {
            // A GOP header before the first picture, then the picture header.
            std::vector<uint8_t> bytes;
            if (i == 0)
                bytes = {0, 0, 1, 0xB8, 0, 8, 0, 0};
            uint8_t tr = static_cast<uint8_t>(order[i]);
            std::vector<uint8_t> picture = {0, 0, 1, 0, static_cast<uint8_t>(tr >> 2),
                                            static_cast<uint8_t>((tr & 3) << 6 | 0x08), 0, 0};
            bytes.insert(bytes.end(), picture.begin(), picture.end());
            MuxNode* node = NewVideoNode(static_cast<uint32_t>(bytes.size()), 0);
            std::memcpy(node->data, bytes.data(), bytes.size());
            uint32_t pts = 900000 + static_cast<uint32_t>(order[i] * kVideoFrame);
            truth.push_back(pts);
            node->pts = i == damaged ? pts + 324000000u : pts;
            line.take(node, kVideoFrame, settled);
        }
        line.finish(settled);
        ASSERT_EQ(settled.size(), truth.size());
        for (size_t i = 0; i < settled.size(); ++i) {
            EXPECT_EQ(static_cast<uint32_t>(settled[i].node->pts), truth[i]) << i;
            EXPECT_EQ(settled[i].retimed, i == damaged) << i;
            FreeNode(&settled[i].node);
        }
    }
}

} // namespace
} // namespace vexlin
