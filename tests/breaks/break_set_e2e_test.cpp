// vexlin-breaks on the generated break test set: every break found, each
// end within half a second of the truth, nothing else proposed (no trap);
// and the proposal, given to kelpo -b -c, leaves exactly the show's frames
// in a VOB that dvdauthor authors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/support/BreakSet.h"
#include "tests/support/RunProgram.h"

namespace vexlin::test {
// Test names and failures name the recording.
void PrintTo(const BreakRecordingRecipe& recipe, std::ostream* out) { *out << recipe.name(); }
} // namespace vexlin::test

namespace {

using namespace vexlin::test;
using kelpo_e2e::Kelpo;
using kelpo_e2e::ReadText;
using kelpo_e2e::TempDir;

std::string Breaks() { return std::string(VEXLIN_BIN_DIR) + "/vexlin-breaks"; }

constexpr int64_t kHalfSecond = 45000;

struct Proposed {
    uint32_t start = 0, end = 0;       // the break as found
    uint32_t cutStart = 0, cutEnd = 0; // the cut line
};

// The proposed breaks of a proposal: each "# Proposed" line and the cut after it.
std::vector<Proposed> ReadProposal(const std::string& text)
{
    std::vector<Proposed> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char start[32], end[32];
        int number = 0, spots = 0;
        if (std::sscanf(line.c_str(), "# Proposed break %d: %d spots, %31s - %31s", &number, &spots, start, end) != 4)
            continue;
        Proposed proposed;
        proposed.start = vexlin::ParseTime(start);
        proposed.end = vexlin::ParseTime(end);
        std::string cut;
        if (std::getline(lines, cut) && std::sscanf(cut.c_str(), "%31s %31s", start, end) == 2) {
            proposed.cutStart = vexlin::ParseTime(start);
            proposed.cutEnd = vexlin::ParseTime(end);
        }
        found.push_back(proposed);
    }
    return found;
}

// How far a 32-bit stamp of the proposal lies from a 33-bit one of the truth.
int64_t Apart(uint32_t stamp, uint64_t truth)
{
    return static_cast<int32_t>(stamp - static_cast<uint32_t>(truth));
}

std::string RecipeName(const ::testing::TestParamInfo<BreakRecordingRecipe>& info)
{
    std::string name = info.param.name();
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

class BreakSetTest : public ::testing::TestWithParam<BreakRecordingRecipe> {};

TEST_P(BreakSetTest, FindsEveryBreakAndNothingElse)
{
    BreakTruth truth;
    std::string error;
    const std::string recording = BreakRecording(GetParam(), &truth, &error);
    ASSERT_FALSE(recording.empty()) << error;
    TempDir dir("break_set_" + GetParam().name());
    RunResult run = RunProgram({Breaks(), "-v", recording, "-o", dir / "proposal.cut"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<Proposed> found = ReadProposal(ReadText(dir / "proposal.cut"));

    int matched = 0;
    for (const TruthBreak& real : truth.breaks) {
        SCOPED_TRACE("break " + std::to_string(real.span.start) + " - " + std::to_string(real.span.stop) + " s");
        bool seen = false;
        for (const Proposed& proposed : found) {
            if (std::llabs(Apart(proposed.start, real.span.startPts)) > kHalfSecond ||
                std::llabs(Apart(proposed.end, real.span.endPts)) > kHalfSecond)
                continue;
            seen = true;
            // The shows start and end on whole GOPs: the cut is exact to the
            // millisecond the cut file holds.
            EXPECT_LE(std::llabs(Apart(proposed.cutStart, real.span.startPts)), 90);
            EXPECT_LE(std::llabs(Apart(proposed.cutEnd, real.span.endPts)), 90);
        }
        EXPECT_TRUE(seen) << run.output;
        matched += seen;
    }
    EXPECT_EQ(found.size(), truth.breaks.size()) << run.output;
    // No proposal reaches into a trap.
    for (const TruthTrap& trap : truth.traps)
        for (const Proposed& proposed : found)
            EXPECT_FALSE(Apart(proposed.start, trap.span.endPts) < 0 && Apart(proposed.end, trap.span.startPts) > 0)
                << TrapKindName(trap.kind) << " at " << trap.span.start << " s";
    RecordProperty("breaks", static_cast<int>(truth.breaks.size()));
    RecordProperty("found", matched);
    RecordProperty("proposed", static_cast<int>(found.size()));
}

INSTANTIATE_TEST_SUITE_P(Set, BreakSetTest, ::testing::ValuesIn(BreakSet()), RecipeName);

// One hash a decoded frame, in display order; what else FFmpeg said goes
// to `complaints`.
std::vector<std::string> FrameHashes(const std::string& path, std::string* complaints)
{
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // "0, pts, pts, duration, size, hash"
        if (std::count(line.begin(), line.end(), ',') == 5)
            hashes.push_back(line.substr(line.find_last_of(',') + 1));
        else
            *complaints += line + "\n";
    }
    return hashes;
}

class BreakCutTest : public ::testing::TestWithParam<BreakRecordingRecipe> {};

TEST_P(BreakCutTest, KelpoCutsTheProposalToTheShow)
{
    for (const char* tool : {"ffmpeg", "dvdauthor"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    BreakTruth truth;
    std::string error;
    const std::string recording = BreakRecording(GetParam(), &truth, &error);
    ASSERT_FALSE(recording.empty()) << error;
    TempDir dir("break_cut_" + GetParam().name());
    RunResult run = RunProgram({Breaks(), recording, "-o", dir / "proposal.cut"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    RunResult plain = RunProgram({Kelpo(), "-b", recording, dir / "plain", "x"});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    RunResult cut = RunProgram({Kelpo(), "-b", "-c", dir / "proposal.cut", recording, dir / "cut", "x"});
    ASSERT_EQ(cut.exitCode, 0) << cut.output;

    // The uncut VOB holds the recording's pictures from the first on; the
    // cut one those of the shows, in order.
    std::string complaints;
    const std::vector<std::string> whole = FrameHashes(dir / "plain.vob", &complaints);
    const std::vector<std::string> shows = FrameHashes(dir / "cut.vob", &complaints);
    EXPECT_EQ(complaints, "");
    ASSERT_GE(static_cast<int64_t>(whole.size()), truth.frames - 1);
    std::vector<int64_t> kept;
    for (const TruthSpan& show : truth.shows)
        for (int64_t frame = show.first; frame < show.end && frame < static_cast<int64_t>(whole.size()); ++frame)
            kept.push_back(frame);
    ASSERT_EQ(shows.size(), kept.size());
    size_t output = 0;
    for (size_t s = 0; s < truth.shows.size(); ++s) {
        SCOPED_TRACE("show segment " + std::to_string(s));
        // The first frames after each cut are the show's.
        for (size_t n = 0; n < 3 && output + n < shows.size(); ++n)
            EXPECT_EQ(shows[output + n], whole[static_cast<size_t>(kept[output + n])]);
        output += static_cast<size_t>(truth.shows[s].end - truth.shows[s].first);
    }
    size_t differ = 0;
    for (size_t o = 0; o < shows.size(); ++o)
        differ += shows[o] != whole[static_cast<size_t>(kept[o])];
    EXPECT_EQ(differ, 0u);

    RunResult author = RunProgram({"dvdauthor", "-o", dir / "dvd", "-t", dir / "cut.vob"}, "/dev/null",
                                  {std::string("VIDEO_FORMAT=") + (GetParam().pal ? "PAL" : "NTSC")});
    EXPECT_EQ(author.exitCode, 0) << author.output;
    EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
}

// The shortest clean recording of each frame rate (each decoded twice whole).
std::vector<BreakRecordingRecipe> CleanOfEachRate()
{
    std::vector<BreakRecordingRecipe> chosen;
    for (bool pal : {false, true}) {
        const BreakRecordingRecipe* shortest = nullptr;
        static const std::vector<BreakRecordingRecipe> set = BreakSet();
        for (const BreakRecordingRecipe& recipe : set)
            if (!recipe.damaged && recipe.pal == pal && (!shortest || recipe.minutes < shortest->minutes))
                shortest = &recipe;
        if (shortest)
            chosen.push_back(*shortest);
    }
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Clean, BreakCutTest, ::testing::ValuesIn(CleanOfEachRate()), RecipeName);

} // namespace
