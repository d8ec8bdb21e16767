// A cut file's field numbers brought to the frames the multiplexers cut at:
// the first field removed at a start, the last removed at an end, two fields
// a frame and three for one with repeat_first_field; a frame goes when its
// first field does.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cuts/CutFields.h"

namespace vexlin {
namespace {

struct FieldCase {
    const char* name;
    std::vector<int> fieldsPerFrame;
    int field;
    int startFrame; // first frame removed
    int endFrame;   // first frame kept
};

TEST(CutFrameOfField, StartAndEndOverFramesOfTwoAndThreeFields)
{
    const std::vector<int> plain(15, 2);
    // Frames 0 .. 4 with 3, 2, 3, 2, 3 fields: first fields at 0, 3, 5, 8, 10.
    const std::vector<int> pulldown = {3, 2, 3, 2, 3};
    const std::vector<FieldCase> cases = {
        {"boundary", plain, -1, -1, -1},
        {"the I-frame's first field", plain, 0, 0, 1},
        {"the I-frame's second field", plain, 1, 1, 1},
        {"frame 3's first field", plain, 6, 3, 4},
        {"frame 3's second field", plain, 7, 4, 4},
        {"the last field", plain, 29, 15, 15},
        {"past the GOP", plain, 40, 15, 15},
        {"a repeated first field", pulldown, 2, 1, 1},
        {"after a frame of three", pulldown, 3, 1, 2},
        {"inside a frame of three", pulldown, 6, 3, 3},
        {"the last of three", pulldown, 12, 5, 5},
        {"no frames known", {}, 3, 0, 0},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutFrameOfField(CutSide::kStart, c.field, c.fieldsPerFrame), c.startFrame);
        EXPECT_EQ(CutFrameOfField(CutSide::kEnd, c.field, c.fieldsPerFrame), c.endFrame);
    }
}

// What the two sides remove together over one GOP is exactly the frames
// whose first field the marks enclose.
TEST(CutFrameOfField, ACutInsideOneGopRemovesTheFramesWhoseFirstFieldIsMarked)
{
    const std::vector<int> fields = {2, 3, 2, 2, 3, 2, 3};
    std::vector<int> firstField;
    int total = 0;
    for (int n : fields) {
        firstField.push_back(total);
        total += n;
    }
    for (int start = 0; start < total; ++start)
        for (int end = start; end < total; ++end) {
            const int from = CutFrameOfField(CutSide::kStart, start, fields);
            const int to = CutFrameOfField(CutSide::kEnd, end, fields);
            for (size_t f = 0; f < fields.size(); ++f) {
                const bool marked = firstField[f] >= start && firstField[f] <= end;
                const bool removed = static_cast<int>(f) >= from && static_cast<int>(f) < to;
                EXPECT_EQ(removed, marked) << start << ".." << end << " frame " << f;
            }
        }
}

} // namespace
} // namespace vexlin
