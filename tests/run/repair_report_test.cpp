// The repair report's pieces that a whole run does not reach at every edge:
// the kept segments of cut lists that start with the recording, run to its
// end or lie outside it, and the JSON form of strings of any bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/RepairReport.h"

namespace vexlin {
namespace {

struct SegmentCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> cuts;
    std::vector<std::pair<int64_t, int64_t>> segments;
};

TEST(RepairReport, KeptSegmentsAreTheSpanLessTheCuts)
{
    constexpr int64_t first = 450000, end = 2250000; // 5 s to 25 s
    const SegmentCase cases[] = {
        {"no cut list", {}, {{first, end}}},
        {"one cut inside", {{900000, 1350000}}, {{first, 900000}, {1350000, end}}},
        {"two cuts", {{900000, 1350000}, {1800000, 1980000}}, {{first, 900000}, {1350000, 1800000}, {1980000, end}}},
        {"from the start", {{0, 900000}}, {{900000, end}}},
        {"to the end", {{1800000, kCutToEnd}}, {{first, 1800000}}},
        {"before the video", {{90000, 180000}}, {{first, end}}},
        {"over its start", {{90000, 900000}}, {{900000, end}}},
        {"past its end", {{2700000, 2790000}}, {{first, end}}},
        {"everything", {{0, kCutToEnd}}, {}},
    };
    RunCounters counters;
    counters.videoKept = true;
    counters.videoKeptFirstPts = first;
    counters.videoKeptEnd = end;
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        CutTable cuts;
        for (auto [start, stop] : c.cuts) {
            cuts.entries[cuts.count].start = start;
            cuts.entries[cuts.count].end = stop;
            ++cuts.count;
        }
        std::vector<std::pair<int64_t, int64_t>> segments;
        for (const KeptSegment& segment : KeptSegments(counters, cuts))
            segments.emplace_back(segment.start, segment.end);
        EXPECT_EQ(segments, c.segments);
    }
    EXPECT_TRUE(KeptSegments(RunCounters{}, CutTable{}).empty()) << "no video kept, no segment";
}

TEST(RepairReport, StringsOfAnyBytes)
{
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain/path.m2v", "\"plain/path.m2v\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t\b\f\x01\x1f\x7f", "\"\\n\\r\\t\\b\\f\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbc", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xbc\""},
        // No UTF-8: a lone byte, a cut-off sequence, an overlong form, a
        // surrogate, a value past U+10FFFF.
        {"\xff", "\"\\udcff\""},
        {"\xc3", "\"\\udcc3\""},
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json);
}

} // namespace
} // namespace vexlin
