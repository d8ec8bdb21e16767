// The multiplexer's cutter: its two transition tables, every state against
// every event, and the cutter driven with frames of a recording's GOP
// pattern (what it keeps, in which order, with which stamps).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/writers/MuxCutter.h"
#include "tests/writers/MuxTestFrames.h"

namespace vexlin {
namespace {

using VS = VideoCutState;
using VE = VideoCutEvent;
using VA = VideoCutAction;
using AS = AudioCutState;
using AE = AudioCutEvent;
using AA = AudioCutAction;

struct VideoRow {
    VS state;
    VE event;
    VS next;
    VA action;
    bool again;
};

// Decode order. The start frame begins the start GOP list; the B-frames
// after it are carried; the start GOP runs to the next GOP's I-frame and its
// B-frames; then the start is decided and the list is fed again inside the
// cut. Inside, only the end frame (or an I-frame past the end) matters; the
// B-frames after it display before it; the end GOP runs like the start GOP,
// and the first frame after it leaves the cut. Every state but the kept one
// takes the end of the input as the end of what it gathers.
const VideoRow kVideoTable[] = {
    {VS::kKept, VE::kIFrame, VS::kKept, VA::kKeep, false},
    {VS::kKept, VE::kPFrame, VS::kKept, VA::kKeep, false},
    {VS::kKept, VE::kBFrame, VS::kKept, VA::kKeep, false},
    {VS::kKept, VE::kBoundaryIFrame, VS::kStartFrame, VA::kNothing, true},
    {VS::kKept, VE::kBoundaryPFrame, VS::kStartFrame, VA::kNothing, true},
    {VS::kKept, VE::kBoundaryBFrame, VS::kStartFrame, VA::kNothing, true},
    {VS::kKept, VE::kInputEnd, VS::kKept, VA::kNothing, false},

    {VS::kStartFrame, VE::kIFrame, VS::kCarriedB, VA::kBeginStartGop, false},
    {VS::kStartFrame, VE::kPFrame, VS::kCarriedB, VA::kBeginStartGop, false},
    {VS::kStartFrame, VE::kBFrame, VS::kCarriedB, VA::kBeginStartGop, false},
    {VS::kStartFrame, VE::kBoundaryIFrame, VS::kCarriedB, VA::kBeginStartGop, false},
    {VS::kStartFrame, VE::kBoundaryPFrame, VS::kCarriedB, VA::kBeginStartGop, false},
    {VS::kStartFrame, VE::kBoundaryBFrame, VS::kCarriedB, VA::kBeginStartGop, false},
    {VS::kStartFrame, VE::kInputEnd, VS::kStartDecided, VA::kDecideStart, true},

    {VS::kCarriedB, VE::kIFrame, VS::kStartGop, VA::kNothing, true},
    {VS::kCarriedB, VE::kPFrame, VS::kStartGop, VA::kNothing, true},
    {VS::kCarriedB, VE::kBFrame, VS::kCarriedB, VA::kCarryB, false},
    {VS::kCarriedB, VE::kBoundaryIFrame, VS::kStartGop, VA::kNothing, true},
    {VS::kCarriedB, VE::kBoundaryPFrame, VS::kStartGop, VA::kNothing, true},
    {VS::kCarriedB, VE::kBoundaryBFrame, VS::kCarriedB, VA::kCarryB, false},
    {VS::kCarriedB, VE::kInputEnd, VS::kStartDecided, VA::kDecideStart, true},

    {VS::kStartGop, VE::kIFrame, VS::kStartGopB, VA::kAddToStartGop, false},
    {VS::kStartGop, VE::kPFrame, VS::kStartGop, VA::kAddToStartGop, false},
    {VS::kStartGop, VE::kBFrame, VS::kStartGop, VA::kAddToStartGop, false},
    {VS::kStartGop, VE::kBoundaryIFrame, VS::kStartGopB, VA::kAddToStartGop, false},
    {VS::kStartGop, VE::kBoundaryPFrame, VS::kStartGop, VA::kAddToStartGop, false},
    {VS::kStartGop, VE::kBoundaryBFrame, VS::kStartGop, VA::kAddToStartGop, false},
    {VS::kStartGop, VE::kInputEnd, VS::kStartDecided, VA::kDecideStart, true},

    {VS::kStartGopB, VE::kIFrame, VS::kStartDecided, VA::kDecideStart, true},
    {VS::kStartGopB, VE::kPFrame, VS::kStartDecided, VA::kDecideStart, true},
    {VS::kStartGopB, VE::kBFrame, VS::kStartGopB, VA::kAddToStartGop, false},
    {VS::kStartGopB, VE::kBoundaryIFrame, VS::kStartDecided, VA::kDecideStart, true},
    {VS::kStartGopB, VE::kBoundaryPFrame, VS::kStartDecided, VA::kDecideStart, true},
    {VS::kStartGopB, VE::kBoundaryBFrame, VS::kStartGopB, VA::kAddToStartGop, false},
    {VS::kStartGopB, VE::kInputEnd, VS::kStartDecided, VA::kDecideStart, true},

    {VS::kStartDecided, VE::kIFrame, VS::kInside, VA::kReplayStartGop, true},
    {VS::kStartDecided, VE::kPFrame, VS::kInside, VA::kReplayStartGop, true},
    {VS::kStartDecided, VE::kBFrame, VS::kInside, VA::kReplayStartGop, true},
    {VS::kStartDecided, VE::kBoundaryIFrame, VS::kInside, VA::kReplayStartGop, true},
    {VS::kStartDecided, VE::kBoundaryPFrame, VS::kInside, VA::kReplayStartGop, true},
    {VS::kStartDecided, VE::kBoundaryBFrame, VS::kInside, VA::kReplayStartGop, true},
    {VS::kStartDecided, VE::kInputEnd, VS::kInside, VA::kReplayStartGop, true},

    {VS::kInside, VE::kIFrame, VS::kInside, VA::kDrop, false},
    {VS::kInside, VE::kPFrame, VS::kInside, VA::kDrop, false},
    {VS::kInside, VE::kBFrame, VS::kInside, VA::kDrop, false},
    {VS::kInside, VE::kBoundaryIFrame, VS::kEndFrameB, VA::kBeginEndGop, false},
    {VS::kInside, VE::kBoundaryPFrame, VS::kEndFrameB, VA::kBeginEndGop, false},
    {VS::kInside, VE::kBoundaryBFrame, VS::kEndFrameB, VA::kBeginEndGop, false},
    {VS::kInside, VE::kInputEnd, VS::kInside, VA::kFinishStart, false},

    {VS::kEndFrameB, VE::kIFrame, VS::kEndGop, VA::kNothing, true},
    {VS::kEndFrameB, VE::kPFrame, VS::kEndGop, VA::kNothing, true},
    {VS::kEndFrameB, VE::kBFrame, VS::kEndFrameB, VA::kDrop, false},
    {VS::kEndFrameB, VE::kBoundaryIFrame, VS::kEndGop, VA::kNothing, true},
    {VS::kEndFrameB, VE::kBoundaryPFrame, VS::kEndGop, VA::kNothing, true},
    {VS::kEndFrameB, VE::kBoundaryBFrame, VS::kEndFrameB, VA::kDrop, false},
    {VS::kEndFrameB, VE::kInputEnd, VS::kKept, VA::kLeave, true},

    {VS::kEndGop, VE::kIFrame, VS::kEndGopB, VA::kAddNextIFrame, false},
    {VS::kEndGop, VE::kPFrame, VS::kEndGop, VA::kAddToEndGop, false},
    {VS::kEndGop, VE::kBFrame, VS::kEndGop, VA::kAddToEndGop, false},
    {VS::kEndGop, VE::kBoundaryIFrame, VS::kEndGopB, VA::kAddNextIFrame, false},
    {VS::kEndGop, VE::kBoundaryPFrame, VS::kEndGop, VA::kAddToEndGop, false},
    {VS::kEndGop, VE::kBoundaryBFrame, VS::kEndGop, VA::kAddToEndGop, false},
    {VS::kEndGop, VE::kInputEnd, VS::kKept, VA::kLeave, true},

    {VS::kEndGopB, VE::kIFrame, VS::kKept, VA::kLeave, true},
    {VS::kEndGopB, VE::kPFrame, VS::kKept, VA::kLeave, true},
    {VS::kEndGopB, VE::kBFrame, VS::kEndGopB, VA::kAddToEndGop, false},
    {VS::kEndGopB, VE::kBoundaryIFrame, VS::kKept, VA::kLeave, true},
    {VS::kEndGopB, VE::kBoundaryPFrame, VS::kKept, VA::kLeave, true},
    {VS::kEndGopB, VE::kBoundaryBFrame, VS::kEndGopB, VA::kAddToEndGop, false},
    {VS::kEndGopB, VE::kInputEnd, VS::kKept, VA::kLeave, true},
};

struct AudioRow {
    AS state;
    AE event;
    AS next;
    AA action;
    bool again;
};

// Audio before the cut is kept; past its start it waits for the video's
// decision (dropped when surely inside), is kept up to the effective start,
// dropped inside, held past the cut's end until the video left it, dropped
// up to the effective end, and then belongs to the next cut. An event a
// state never sees is taken as the nearest it does.
const AudioRow kAudioTable[] = {
    {AS::kKept, AE::kBefore, AS::kKept, AA::kKeep, false},
    {AS::kKept, AE::kUndecided, AS::kAwaitingStart, AA::kNothing, true},
    {AS::kKept, AE::kSurelyInside, AS::kAwaitingStart, AA::kNothing, true},
    {AS::kKept, AE::kReached, AS::kAwaitingStart, AA::kNothing, true},

    {AS::kAwaitingStart, AE::kBefore, AS::kAwaitingStart, AA::kHold, false},
    {AS::kAwaitingStart, AE::kUndecided, AS::kAwaitingStart, AA::kHold, false},
    {AS::kAwaitingStart, AE::kSurelyInside, AS::kAwaitingStart, AA::kDrop, false},
    {AS::kAwaitingStart, AE::kReached, AS::kBeforeStart, AA::kRelease, true},

    {AS::kBeforeStart, AE::kBefore, AS::kBeforeStart, AA::kKeep, false},
    {AS::kBeforeStart, AE::kUndecided, AS::kInside, AA::kNothing, true},
    {AS::kBeforeStart, AE::kSurelyInside, AS::kInside, AA::kNothing, true},
    {AS::kBeforeStart, AE::kReached, AS::kInside, AA::kNothing, true},

    {AS::kInside, AE::kBefore, AS::kInside, AA::kDrop, false},
    {AS::kInside, AE::kUndecided, AS::kInside, AA::kHold, false},
    {AS::kInside, AE::kSurelyInside, AS::kInside, AA::kHold, false},
    {AS::kInside, AE::kReached, AS::kBeforeEnd, AA::kRelease, true},

    {AS::kBeforeEnd, AE::kBefore, AS::kBeforeEnd, AA::kDrop, false},
    {AS::kBeforeEnd, AE::kUndecided, AS::kKept, AA::kNextCut, true},
    {AS::kBeforeEnd, AE::kSurelyInside, AS::kKept, AA::kNextCut, true},
    {AS::kBeforeEnd, AE::kReached, AS::kKept, AA::kNextCut, true},
};

// Each row against the machine's step, each pair of state and event once.
template <typename Row, size_t N, typename Next>
void ExpectTable(const Row (&rows)[N], Next next, int states, int events)
{
    std::set<std::pair<int, int>> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE("state " + std::to_string(static_cast<int>(row.state)) + ", event " +
                     std::to_string(static_cast<int>(row.event)));
        EXPECT_TRUE(seen.insert({static_cast<int>(row.state), static_cast<int>(row.event)}).second) << "listed twice";
        const auto step = next(row.state, row.event);
        EXPECT_EQ(step.next, row.next);
        EXPECT_EQ(step.action, row.action);
        EXPECT_EQ(step.again, row.again);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(states * events));
}

TEST(MuxCutterTransitions, VideoTableCoversEveryStateAndEvent)
{
    ExpectTable(kVideoTable, NextVideoStep, kVideoCutStates, kVideoCutEvents);
}

TEST(MuxCutterTransitions, AudioTableCoversEveryStateAndEvent)
{
    ExpectTable(kAudioTable, NextAudioStep, kAudioCutStates, kAudioCutEvents);
}

// What the cutter hands on, in order.
class RecordedOutput : public CutOutput {
public:
    void checkChapter(int64_t) override {}
    void queueVideo(MuxNode* node) override { video.push_back(Take(node)); }
    void queueAudio(MuxNode* node) override { audio.push_back(Take(node)); }
    const std::string& workBase() const override { return base; }

    std::vector<int64_t> video, audio;
    std::string base;

private:
    static int64_t Take(MuxNode* node)
    {
        const int64_t pts = node->pts;
        FreeNode(&node);
        return pts;
    }
};

constexpr int64_t kFrame = 3003;
constexpr int64_t kFirstPts = 900000;
constexpr int kGopLength = 15;

// Frames of `gops` GOPs of I B B P B B ... in decode order, 15 frames each,
// display index d at kFirstPts + d frames; the first GOP is closed, the last
// lacks its last two B-frames. Audio
// frames of 2880 ticks come in after the video frames they trail.
struct Pattern {
    std::vector<MuxNode*> nodes;
};

Pattern MakePattern(int gops)
{
    std::mt19937 random(7);
    Pattern pattern;
    auto video = [&](int type, int display) {
        const std::vector<uint8_t> bytes = test::PictureBytes(type, display % kGopLength, 64, random);
        MuxNode* node = NewVideoNode(static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(kFirstPts + display * kFrame));
        std::memcpy(node->data, bytes.data(), bytes.size());
        pattern.nodes.push_back(node);
    };
    int64_t audioPts = kFirstPts;
    for (int g = 0; g < gops; ++g) {
        const int first = g * kGopLength;
        video(1, first);
        if (g > 0) {
            video(3, first - 2);
            video(3, first - 1);
        }
        for (int p = first + 3; p < first + kGopLength; p += 3) {
            video(2, p);
            video(3, p - 2);
            video(3, p - 1);
        }
        // The last GOP's last two B-frames would follow an I-frame that
        // never comes.
        const int shown = first + kGopLength - (g + 1 == gops ? 2 : 0);
        for (; audioPts < kFirstPts + shown * kFrame; audioPts += 2880)
            pattern.nodes.push_back(NewAudioNode(16, static_cast<uint32_t>(audioPts)));
    }
    return pattern;
}

// The audio rises, with no gap of a frame or more, up to the end of the
// `kept` video frames.
void ExpectAudioFollows(const std::vector<int64_t>& audio, int kept)
{
    ASSERT_FALSE(audio.empty());
    for (size_t i = 1; i < audio.size(); ++i) {
        EXPECT_GT(audio[i], audio[i - 1]) << "audio frame " << i;
        EXPECT_LT(audio[i] - audio[i - 1], 2 * 2880) << "audio frame " << i;
    }
    EXPECT_LT(audio.back(), kFirstPts + kept * kFrame);
    EXPECT_GT(audio.back() + 2 * 2880, kFirstPts + kept * kFrame);
}

// (Even GOPs start on a whole millisecond.)
uint32_t GopTime(int gop) { return static_cast<uint32_t>(kFirstPts + gop * kGopLength * kFrame) / 90 * 90; }

class MuxCutterRun : public test::WriterFilesTest {
protected:
    void Run(const Pattern& pattern)
    {
        output.base = dir_ + "/out.mpg";
        MuxCutter cutter(output);
        for (MuxNode* node : pattern.nodes)
            node->kind == kNodeVideo ? cutter.video(node) : cutter.audio(node);
        cutter.finish();
    }
    void AddCut(uint32_t start, uint32_t end, int frameStart, int frameEnd)
    {
        CutEntry& entry = engine().cuts.entries[engine().cuts.count++];
        entry = {start, end, frameStart, frameEnd};
    }
    RecordedOutput output;
};

// Two GOP-accurate cuts: the output is the recording less GOPs 2-3 and 6-7,
// without a gap; the B-frames shown before each start GOP stay (after the
// end frame), those shown before each end frame go; audio follows.
TEST_F(MuxCutterRun, GopAccurateCutsLeaveNoGap)
{
    AddCut(GopTime(2), GopTime(4), -1, -1);
    AddCut(GopTime(6), GopTime(8), -1, -1);
    Run(MakePattern(10));
    const int kept = 10 * kGopLength - 2 - 4 * kGopLength;
    ASSERT_EQ(output.video.size(), static_cast<size_t>(kept));
    std::set<int64_t> shown(output.video.begin(), output.video.end());
    for (int i = 0; i < kept; ++i)
        EXPECT_TRUE(shown.count(kFirstPts + i * kFrame)) << "output frame " << i;
    ExpectAudioFollows(output.audio, kept);
}

// Two cuts with frame numbers that meet inside GOP 4, the frame decoder
// missing: the run ends (the step failed for good), and the two are cut as
// one on their GOP boundaries; nothing of GOP 4 is written.
TEST_F(MuxCutterRun, CutsMeetingInsideAGopAreJoinedWhenTheyCannotBeReencoded)
{
    engine().programDirectory = dir_; // no FRAMEDEC.so there
    AddCut(GopTime(2), GopTime(4), -1, 3);
    AddCut(GopTime(4), GopTime(6), 9, -1);
    MessageRecorder messages;
    Run(MakePattern(8));
    EXPECT_TRUE(messages.contains("FRAMEDEC ERROR: Could not open the DLL!")) << messages.text();
    EXPECT_EQ(engine().runFlag, 0);
    const int kept = 8 * kGopLength - 2 - 4 * kGopLength;
    ASSERT_EQ(output.video.size(), static_cast<size_t>(kept));
    std::set<int64_t> shown(output.video.begin(), output.video.end());
    for (int i = 0; i < kept; ++i)
        EXPECT_TRUE(shown.count(kFirstPts + i * kFrame)) << "output frame " << i;
    ExpectAudioFollows(output.audio, kept);
}

} // namespace
} // namespace vexlin
