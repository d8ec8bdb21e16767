// Tests of the break test set's plans: every recording of the set keeps
// the rules a break finder is measured by.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/support/BreakSet.h"
#include "tests/support/TyBuilder.h"

using namespace vexlin::test;

namespace {

// The cast makes this a floating-point division: 30000/1001 gives about 29.97, where integers
// would give 29.
double Fps(const BreakTruth& t) { return (double)t.frameRateNum / t.frameRateDen; }

// Spans are half-open frame ranges, end being the first frame after the span, so an inner span
// that shares an edge with the outer one still counts as inside.
bool Inside(const TruthSpan& inner, const TruthSpan& outer) {
    return inner.first >= outer.first && inner.end <= outer.end;
}

// Every recording of the set keeps the rules a break finder is measured by.
TEST(BreakSetPlan, EveryRecordingKeepsTheRules) {
    std::vector<BreakRecordingRecipe> set = BreakSet();
    ASSERT_GE(set.size(), 20u);
    std::set<std::string> kinds; // rate / coding / damage combinations
    for (const BreakRecordingRecipe& recipe : set) {
        SCOPED_TRACE(recipe.name());
        BuildOptions options;
        BreakTruth t;
        std::string error;
        // An assertion, because the checks below mean nothing without a filled truth, and
        // PlanRecording needs the options set here.
        ASSERT_TRUE(PlanBreakRecording(recipe, &options, &t, &error)) << error;
        kinds.insert(std::string(recipe.pal ? "pal" : "ntsc") + (recipe.coding == AudioCoding::kAc3 ? "ac3" : "mp2") +
                     (recipe.damaged ? "damaged" : "clean"));
        double fps = Fps(t);
        EXPECT_EQ(t.frameRateNum, recipe.pal ? 25 : 30000);
        EXPECT_GE(t.seconds, 30 * 60.0);
        EXPECT_LE(t.seconds, 61 * 60.0);

        // The builder lays down exactly the frames the truth counts.
        BuildReport report;
        // Just the number of frames is compared, so the report of a recording of half an hour or
        // more can do without the bytes of each picture.
        options.reportFrameBytes = false;
        ASSERT_TRUE(PlanRecording(options, &report, &error)) << error;
        EXPECT_EQ((int64_t)report.video.size(), t.frames);

        // Shows and breaks alternate and cover the recording.
        ASSERT_EQ(t.shows.size(), t.breaks.size() + 1);
        EXPECT_EQ(t.shows.front().first, 0);
        EXPECT_EQ(t.shows.back().end, t.frames);
        for (size_t b = 0; b < t.breaks.size(); ++b) {
            const TruthBreak& br = t.breaks[b];
            EXPECT_EQ(br.span.first, t.shows[b].end);
            // Index b + 1 exists because the assertion above demands one show more than there are
            // breaks.
            EXPECT_EQ(br.span.end, t.shows[b + 1].first);
            // start and stop are in seconds, first and end in frames.
            double length = br.span.stop - br.span.start;
            EXPECT_GE(length, 30.0);
            EXPECT_LE(length, 360.0);
            ASSERT_GE(br.spots.size(), 2u);
            ASSERT_LE(br.spots.size(), 8u);
            // Black stands before, between and after the spots, so 3 spots need 4 black runs.
            // These two assertions also guard the indexes s + 1 and k below.
            ASSERT_EQ(br.black.size(), br.spots.size() + 1);
            ASSERT_EQ(br.silence.size(), br.black.size());
            EXPECT_EQ(br.black.front().first, br.span.first);
            EXPECT_EQ(br.black.back().end, br.span.end);
            for (size_t s = 0; s < br.spots.size(); ++s) {
                EXPECT_EQ(br.spots[s].span.first, br.black[s].end);
                EXPECT_EQ(br.spots[s].span.end, br.black[s + 1].first);
                double spot = br.spots[s].span.stop - br.spots[s].span.start;
                EXPECT_GE(spot, 9.5);
                EXPECT_LE(spot, 61.0);
                EXPECT_NE(br.spots[s].pitch, t.showPitch);
                if (s > 0) {
                    // Neighbours alone are compared; a source may come back later in the same
                    // break.
                    EXPECT_NE(br.spots[s].source, br.spots[s - 1].source);
                }
            }
            for (size_t k = 0; k < br.black.size(); ++k) {
                // Computed from frame counts: 6 frames at 30000/1001 last 0.2002 s and pass, 5
                // last 0.167 s and fail.
                double black = (br.black[k].end - br.black[k].first) / fps;
                EXPECT_GE(black, 0.2 - 1e-3);
                EXPECT_LE(black, 1.0 + 1e-3);
                // The silence lies over the black to within one audio frame.
                double slack = t.audioFrameTicks / 90000.0;
                // The slack is in seconds: audio frames of 2160 ticks at 90 kHz would allow 0.024
                // s either way.
                EXPECT_NEAR(br.silence[k].start, br.black[k].start, slack);
                EXPECT_NEAR(br.silence[k].stop, br.black[k].stop, slack);
            }
        }
        // Traps of every kind, inside the shows, none within 20 s of another.
        std::map<TrapKind, int> traps;
        for (size_t i = 0; i < t.traps.size(); ++i) {
            const TruthTrap& trap = t.traps[i];
            // Indexing creates the entry, so the map's size ends up as the number of different
            // kinds met.
            ++traps[trap.kind];
            bool inShow = false;
            for (const TruthSpan& show : t.shows) inShow |= Inside(trap.span, show);
            EXPECT_TRUE(inShow) << TrapKindName(trap.kind) << " at " << trap.span.start;
            if (i > 0) {
                // Comparing with the previous entry also demands that the list is sorted by time.
                EXPECT_GT(trap.span.start, t.traps[i - 1].span.stop + 20);
            }
            int64_t black = trap.black.end - trap.black.first;
            // Each kind misses something a real break has, which is black of 0.2 s or more with
            // silence over it: a fade has no silence, a silence no black, a black frame neither
            // length nor silence, and the last kind has both signs but just 1 or 2 black frames.
            switch (trap.kind) {
            case TrapKind::kFade:
                EXPECT_GE(black, 3);
                EXPECT_TRUE(trap.silence.empty());
                break;
            case TrapKind::kSilence:
                EXPECT_EQ(black, 0);
                EXPECT_GE(trap.silence.stop - trap.silence.start, 0.4);
                break;
            case TrapKind::kBlackFrame:
                EXPECT_EQ(black, 1);
                EXPECT_TRUE(trap.silence.empty());
                break;
            case TrapKind::kShortBlackSilence:
                EXPECT_GE(black, 1);
                EXPECT_LT(black, 3);
                EXPECT_FALSE(trap.silence.empty());
                break;
            }
        }
        EXPECT_EQ(traps.size(), 4u);
        // Damage only where the shows go on.
        EXPECT_EQ(t.damage.empty(), !recipe.damaged);
        for (const TruthDamage& d : t.damage) {
            bool inShow = false;
            // Damage must keep more than 2 s away from both edges of its show, so that it cannot
            // touch a break.
            for (const TruthSpan& show : t.shows) inShow |= d.span.start > show.start + 2 && d.span.stop < show.stop - 2;
            EXPECT_TRUE(inShow) << d.kind << " at " << d.span.start;
        }
    }
    // Two rates, two codings, damaged or not: 2 x 2 x 2 = 8, so each combination occurs in the
    // set.
    EXPECT_EQ(kinds.size(), 8u);
}

} // namespace
