// The audio stages between a writer's intake and its process: hole patching
// with the silent Layer II frames, and transcoding through the Recoder
// plug-in of the program directory (the real one, on the tone clip).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/Engine.h"
#include "engine/mpeg/AudioHeaders.h"
#include "engine/writers/BaseWriter.h"
#include "engine/writers/SilentFrames.h"
#include "tests/support/TyBuilder.h"

namespace vexlin {
namespace {

// Derived as 1152 samples / 48000 Hz * 90000 = 2160. At 32 kHz the same 1152 samples last 3240
// ticks, the step used by the 32 kHz cases.
constexpr uint32_t kFrame48 = 2160; // one Layer II frame at 48 kHz, 90 kHz ticks
constexpr int64_t kStart = 900000;
// 300 s * 90000 = 27000000 ticks. The longest feed that relies on it is 200 frames of 2160 ticks,
// 432000 in all, so the end of the video does not limit the filling in those tests.
constexpr int64_t kVideoAhead = 300 * 90000; // the video runs five minutes

// Stands at the end of the audio stages and keeps what they hand to process. Stamps and bytes are
// pushed together, so pts[k] and frames[k] belong to the same node, which the tests rely on when
// they check both by index.
class AudioWriter : public BaseWriter {
public:
    // The node belongs to process once it is called, so both branches have to free it. The stamp
    // and the bytes are copied out first, because nothing of the node may be read after FreeNode.
    void process(MuxNode* node) override
    {
        if (node->kind == kNodeVideo) {
            FreeNode(&node); // the video is only the time line holes are filled against
            return;
        }
        pts.push_back(node->pts);
        frames.emplace_back(node->data, node->data + node->size);
        FreeNode(&node);
    }
    int start() override { return 1; }
    // Counted so that a test can tell that a long fill was passed on in portions while it was
    // still running.
    void finish(int) override { ++finishes; }
    bool transcoderLoaded() const { return transcoder.loaded(); }

    std::vector<int64_t> pts;
    std::vector<std::vector<uint8_t>> frames;
    int finishes = 0;
};

// The caller gives the node away by passing it to accept and does not free it. The stamp is
// written into the field after creation instead of going through the call, so the int64_t value is
// stored as it is.
MuxNode* AudioNode(const std::vector<uint8_t>& bytes, int64_t pts)
{
    MuxNode* node = NewAudioNode(static_cast<uint32_t>(bytes.size()), 0);
    std::memcpy(node->data, bytes.data(), bytes.size());
    node->pts = pts;
    return node;
}

// A video frame at `pts`: holes are filled only up to the video's time.
void ShowVideoUntil(BaseWriter& writer, int64_t pts)
{
    // A start code followed by the picture header bytes 0x00 0x08: the coding type sits in bits 3
    // to 5, and 0x08 >> 3 = 1 makes this an I-picture. A P or B picture would not do as the first
    // frame, since the intake drops those until an I-picture has come.
    static const uint8_t kPicture[] = {0, 0, 1, 0, 0, 0x08};
    MuxNode* node = NewVideoNode(sizeof kPicture, 0);
    std::memcpy(node->data, kPicture, sizeof kPicture);
    node->pts = pts;
    writer.accept(node);
}

// A frame of the given header whose body does not matter to hole patching
// (and is not silent, so that no filler looks like it).
std::vector<uint8_t> Header(uint8_t b1, uint8_t b2)
{
    // The four header bytes alone determine the length, so they are parsed first and the vector is
    // then grown to that size. Header(0xFD, 0xA4) is 192 kbit/s at 48 kHz: 144 * 192000 / 48000 =
    // 576 bytes. The 0x55 body differs from the zero body of a silent frame, which is how the
    // tests tell input from filler.
    std::vector<uint8_t> frame{0xFF, b1, b2, 0x00};
    int bitRate = 0, rate = 0;
    frame.resize(LayerIIFrameLength(frame.data(), 4, &bitRate, &rate), 0x55);
    return frame;
}

// The frame duration the analysis gives for a frame of that header.
uint32_t Duration(const std::vector<uint8_t>& frame)
{
    // The rate starts at 48000 because an AC-3 frame, which begins with 0x0B, skips the Layer II
    // parse and keeps that value. Such a frame therefore gets the duration of a Layer II frame at
    // 48 kHz, which is enough for the case that expects it to be left alone.
    int bitRate = 0, rate = 48000;
    if (frame[0] == 0xFF)
        LayerIIFrameLength(frame.data(), frame.size(), &bitRate, &rate);
    return AudioFrameDuration(kLayerII, rate);
}

// Options such as patchHoles and transcode live in the global engine, so it is reset on both sides
// of a test. Otherwise a setting made by one test would still hold in the next.
class AudioStagesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

TEST(SilentFrames, EightTemplatesWithTheirHeadersAndLengths)
{
    // Four combinations of rate and bit rate, each with and without CRC, give the eight templates.
    // The lengths follow from 144 * bit rate / rate, for instance 144 * 160000 / 32000 = 720. In
    // 0x98 the high nibble 9 stands for 160 kbit/s and the next two bits, 2, for 32 kHz.
    struct Case {
        int rate, bitRate;
        uint8_t byte2;
        size_t length;
    } cases[] = {{32000, 160, 0x98, 720}, {32000, 192, 0xA8, 864}, {48000, 160, 0x94, 480}, {48000, 192, 0xA4, 576}};
    for (const Case& c : cases) {
        for (bool crc : {false, true}) {
            const std::vector<uint8_t>* frame = SilentLayerIIFrame(c.rate, c.bitRate, crc);
            ASSERT_NE(frame, nullptr) << c.rate << " " << c.bitRate;
            ASSERT_EQ(frame->size(), c.length);
            EXPECT_EQ((*frame)[0], 0xFF);
            // The lowest bit of this byte is set when there is no CRC. With 0xFC two CRC bytes
            // follow the header, so the zero body starts at offset 6 instead of 4.
            EXPECT_EQ((*frame)[1], crc ? 0xFC : 0xFD);
            EXPECT_EQ((*frame)[2], c.byte2);
            EXPECT_EQ((*frame)[3], 0x00);
            int bitRate = 0, rate = 0;
            EXPECT_EQ(LayerIIFrameLength(frame->data(), frame->size(), &bitRate, &rate), c.length);
            // Zero allocations: nothing but the header (and CRC) is set.
            size_t body = crc ? 6 : 4;
            EXPECT_TRUE(std::all_of(frame->begin() + static_cast<long>(body), frame->end(),
                                    [](uint8_t b) { return b == 0; }));
        }
    }
    // The lookup has no nearest match: an unlisted rate or bit rate gives null. Input at 224
    // kbit/s is still filled with the 192 kbit/s frame in the table below, so that substitution
    // has to happen before the lookup.
    EXPECT_EQ(SilentLayerIIFrame(44100, 192, false), nullptr);
    EXPECT_EQ(SilentLayerIIFrame(48000, 224, false), nullptr);
}

// Sets the three facts these tests vary and leaves the other members at their defaults. In this
// file takeStreamFacts is called before the first accept, so the frame duration is known when the
// first distance is measured.
StreamFacts Facts(TivoType recorder, int64_t frameDuration, size_t frameSize)
{
    StreamFacts facts;
    facts.recorder = recorder;
    facts.audioFrameDuration = static_cast<uint32_t>(frameDuration);
    facts.audioFrameSize = static_cast<uint32_t>(frameSize);
    return facts;
}

// Holes are filled up to the video's time line and no further; a long one
// is handed to the writer's output as it is filled.
TEST_F(AudioStagesTest, HolesAreFilledOnlyWithinTheVideo)
{
    engine().audio.patchHoles = 1;
    MessageRecorder messages;
    AudioWriter writer;
    const std::vector<uint8_t> frame = Header(0xFD, 0xA4); // 48 kHz, 192 kbit/s
    writer.takeStreamFacts(Facts(kTivoSeries2, kFrame48, frame.size()));
    // kStart is 10 s, so the video reaches 70 s, the 00:01:10.000 in the message expected below.
    ShowVideoUntil(writer, kStart + 60 * 90000);
    writer.accept(AudioNode(frame, kStart));
    // 1250 * 2160 = 2700000 ticks, which is 30 s, so 1249 frames are missing between the two
    // nodes.
    const int64_t filled = kStart + 1250 * kFrame48; // 30 s on
    writer.accept(AudioNode(frame, filled));
    // Two input frames plus 1249 fillers, counted before close: the fill takes place inside
    // accept.
    EXPECT_EQ(writer.pts.size(), 1251u);
    // With integer division this is 27 - 10 = 17, a lower bound for the finish calls made during
    // the fill. It leaves slack, so the exact size of a portion may change a little without
    // breaking the test.
    EXPECT_GE(writer.finishes, 1249 / 45 - 10);
    // The hole would end at 10 + 30 + 3600 = 3640 s, or 01:00:40.000, beyond the video. No part of
    // it is filled, yet the frame itself still reaches process, hence 1252 entries and not more.
    writer.accept(AudioNode(frame, filled + 3600 * 90000)); // an hour past the video
    writer.close();
    ASSERT_EQ(writer.pts.size(), 1252u);
    for (size_t k = 0; k < 1251; ++k)
        ASSERT_EQ(writer.pts[k], kStart + static_cast<int64_t>(k) * kFrame48);
    EXPECT_NE(messages.text().find("Audio hole not filled: it would end at 01:00:40.000, past the video's "
                                   "00:01:10.000.\n"),
              std::string::npos)
        << messages.text();
}

// One input sequence and what must come of it. With a null message the test checks that neither a
// fill nor a refusal was reported; otherwise the text must occur exactly messageCount times.
struct HoleCase {
    const char* name;
    // Cast to TivoType in the test body. The refusal messages in the table show 0 printed as
    // SATivo and 1 as DTivo.
    int tivoType;
    std::vector<uint8_t> frame; // every node carries this frame
    std::vector<int64_t> steps; // PTS distances from one node to the next
    std::vector<int64_t> out;   // PTS reaching process, relative to the first
    int fillerLength;           // bytes of each filler, 0 when none
    const char* message;        // printed (nullptr: no "Sorry" and no "AudDIFF")
    int messageCount = 1;
};

// GoogleTest finds this overload through the namespace of HoleCase and prints the case name on
// failure instead of a dump of the struct's bytes. The suite is instantiated without a name
// generator, so the tests themselves are just numbered.
void PrintTo(const HoleCase& c, std::ostream* out) { *out << c.name; }

class HolePatching : public AudioStagesTest, public ::testing::WithParamInterface<HoleCase> {};

TEST_P(HolePatching, FillsWithSilentFrames)
{
    const HoleCase& c = GetParam();
    engine().audio.patchHoles = 1;
    MessageRecorder messages;
    AudioWriter writer;
    writer.takeStreamFacts(Facts(static_cast<TivoType>(c.tivoType), Duration(c.frame), c.frame.size()));
    ShowVideoUntil(writer, kStart + kVideoAhead);
    int64_t pts = kStart;
    writer.accept(AudioNode(c.frame, pts));
    // Steps add up: {2161, 2160} puts the nodes at 0, 2161 and 4321 relative to the first.
    for (int64_t step : c.steps) {
        pts += step;
        writer.accept(AudioNode(c.frame, pts));
    }
    writer.close();

    std::vector<int64_t> out;
    for (int64_t value : writer.pts)
        out.push_back(value - kStart);
    EXPECT_EQ(out, c.out);
    size_t fillers = 0;
    for (const std::vector<uint8_t>& frame : writer.frames) {
        // A frame that differs from the input must be a filler. This needs an input frame that is
        // not itself silent, which the 0x55 body sees to.
        if (frame == c.frame)
            continue;
        ++fillers;
        // A case with fillerLength 0 fails here on any filler, since no filler is empty.
        ASSERT_EQ(static_cast<int>(frame.size()), c.fillerLength);
        EXPECT_EQ(frame[1], c.frame[1]) << "the CRC variant follows the node";
        // The template is looked up again from the filler's own third byte. For 0x94 the rate bits
        // are 1, so 48000, and the high nibble is 9, so 160; for 0xA8 they are 2 and 10, which
        // gives 32000 and 192.
        const std::vector<uint8_t>* silent = SilentLayerIIFrame(((frame[2] >> 2) & 3) == 2 ? 32000 : 48000,
                                                                (frame[2] >> 4) == 9 ? 160 : 192, frame[1] == 0xFC);
        EXPECT_TRUE(silent && frame == *silent);
    }
    // What remains after the first node and one node per step must be filler, so this also proves
    // that no input frame was lost or altered. With two steps and four frames out it is 4 - 2 - 1
    // = 1.
    EXPECT_EQ(fillers, writer.frames.size() - c.steps.size() - 1);
    if (!c.message) {
        EXPECT_EQ(messages.text().find("AudDIFF"), std::string::npos) << messages.text();
        EXPECT_EQ(messages.text().find("Sorry"), std::string::npos) << messages.text();
        return;
    }
    size_t count = 0;
    for (size_t at = messages.text().find(c.message); at != std::string::npos;
         at = messages.text().find(c.message, at + 1))
        ++count;
    EXPECT_EQ(count, static_cast<size_t>(c.messageCount)) << messages.text();
}

// Defined above the table because the cases copy it, and built before main, like any object of
// this kind at namespace scope.
const std::vector<uint8_t> k48at192 = Header(0xFD, 0xA4);

// A hole needs more than a tick over one frame: 2161 adds nothing, 4320 adds one filler. Fillers
// step by whole frames from the last good one, so a distance of 3 * 2160 + 700 = 7180 gets them at
// 2160 and 4320 and leaves 2860 ticks before the next node. The refused cases expect err = 0 for a
// 0xFD header and err = 1 for 0xFC.
INSTANTIATE_TEST_SUITE_P(
    Cases, HolePatching,
    ::testing::Values(
        HoleCase{"OneFramePlusOneTickIsNoHole", 2, k48at192, {2161, 2160}, {0, 2161, 4321}, 0, nullptr},
        HoleCase{"TwoFramesGetOneFiller", 2, k48at192, {4320, 2160}, {0, 2160, 4320, 6480}, 576,
                 "\nAudDIFF: \t Need to add 1 empty audio packets!\nSuccessfully filled in the Audio hole!\n"},
        HoleCase{"FillersStepFromTheLastGoodFrame", 1, k48at192, {3 * 2160 + 700},
                 {0, 2160, 4320, 3 * 2160 + 700}, 576, "Need to add 2 empty audio packets!"},
        HoleCase{"Template160WithCrc", 2, Header(0xFC, 0x94), {3 * 2160}, {0, 2160, 4320, 6480}, 480,
                 "Need to add 2 empty audio packets!"},
        HoleCase{"OtherBitRatesTakeThe192Template", 2, Header(0xFD, 0xB4), {2 * 2160}, {0, 2160, 4320}, 576,
                 "Need to add 1 empty audio packets!"},
        HoleCase{"Standalone32kHz", 0, Header(0xFD, 0xA8), {2 * 3240}, {0, 3240, 6480}, 864,
                 "Need to add 1 empty audio packets!"},
        HoleCase{"Standalone48kHzEveryHoleSaysSorry", 0, k48at192, {3 * 2160, 2160, 3 * 2160},
                 {0, 3 * 2160, 4 * 2160, 7 * 2160}, 0,
                 "Sorry... Could not patch the audio hole. Unknown audio info\n:\tType == SATivo && freq = 48000 && "
                 "bitrate = 192 && err = 0\n",
                 2},
        HoleCase{"DTivoAt32kHzSaysSorry", 1, Header(0xFC, 0xA8), {3 * 3240}, {0, 3 * 3240}, 0,
                 "Sorry... Could not patch the audio hole. Unknown audio info\n:\tType == DTivo && freq = 32000 && "
                 "bitrate = 192 && err = 1\n"},
        HoleCase{"Ac3OfADTivoIsLeftAlone", 2, {0x0B, 0x77, 0x00, 0x00, 0x14}, {3 * 2160}, {0, 3 * 2160}, 0, nullptr},
        HoleCase{"ProgramStreamInputIsNeverPatched", 3, k48at192, {3 * 2160}, {0, 3 * 2160}, 0, nullptr},
        HoleCase{"StepBackIsNotFilled", 2, k48at192, {-2160}, {0, -2160}, 0, nullptr}));

TEST_F(AudioStagesTest, HolesStayOpenWithPatchingOff)
{
    // patchHoles is not touched here, so this also pins the value ResetEngine gives it. The
    // distance of five frames stays as it came, with four frames missing.
    AudioWriter writer;
    writer.takeStreamFacts(Facts(kTivoSeries2, kFrame48, 576));
    writer.accept(AudioNode(k48at192, kStart));
    writer.accept(AudioNode(k48at192, kStart + 5 * kFrame48));
    writer.close();
    EXPECT_EQ(writer.pts, (std::vector<int64_t>{kStart, kStart + 5 * kFrame48}));
}

// The transcoder with the real plug-in, fed the 48 kHz tone clip.
class TranscodingTest : public AudioStagesTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, because its ResetEngine would undo the program
        // directory set below.
        AudioStagesTest::SetUp();
        std::string error;
        ASSERT_TRUE(test::LoadAudioSource(test::ClipPath("tone48.mp2"), &tone_, &error)) << error;
        // The tests feed frames up to index 199, so a shorter clip would be read past its end.
        ASSERT_GT(tone_.frames.size(), 200u);
        engine().programDirectory = VEXLIN_BIN_DIR;
    }
    // Call it after ResetEngine, which clears these options. The rate is in Hz and the bit rate in
    // bit/s, unlike the kbit/s that the header functions return.
    void target(int number, int rate, int bitRate)
    {
        engine().audio.transcode = 1;
        engine().audio.target = number;
        engine().audio.sampleRate = rate;
        engine().audio.bitRate = bitRate;
    }
    // Frames [first, last) of the tone, stamped from kStart on.
    void feed(AudioWriter& writer, size_t first, size_t last, int64_t shift = 0)
    {
        // The stamp follows the frame's index in the clip, not its place in the call. Feeding [0,
        // 50) and then [60, 100) therefore leaves a gap of ten frames without any shift.
        for (size_t i = first; i < last; ++i)
            writer.accept(AudioNode(tone_.frames[i].bytes, kStart + shift + static_cast<int64_t>(i) * kFrame48));
    }
    static void newWriter(AudioWriter& writer)
    {
        writer.takeStreamFacts(Facts(kTivoSeries2, kFrame48, 576));
        ShowVideoUntil(writer, kStart + kVideoAhead);
    }
    test::AudioSource tone_;
};

// The output time stamp of frame k after a start at `base` (90 kHz).
int64_t OutputPts(uint64_t k, uint64_t samples, uint64_t rate, int64_t base)
{
    // Works in 27 MHz units from the start of the run and rounds down once per frame, so errors do
    // not add up. At 44100 Hz one frame is 2351.02 ticks: frame 1 lies 2351 after the base, but
    // frame 100 lies 235102 after it, not 235100. The base must not be negative, as it is cast to
    // unsigned.
    return static_cast<int64_t>((k * samples * 27000000 / rate + static_cast<uint64_t>(base) * 300) / 300);
}

TEST_F(TranscodingTest, OutputFramesOfTheTargetStampedFromTheFirstInput)
{
    struct Case {
        int target, rate, bitRate;
        uint8_t first;
        uint64_t samples;
    } cases[] = {{2, 44100, 192000, 0xFF, 1152},
                 {6, 48000, 224000, 0xFF, 1152},
                 {7, 48000, 384000, 0x0B, 1536},
                 {8, 48000, 192000, 0x0B, 1536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Each case starts from a fresh engine, which also clears the program directory, so that
        // is set again before the target.
        ResetEngine();
        engine().programDirectory = VEXLIN_BIN_DIR;
        target(c.target, c.rate, c.bitRate);
        AudioWriter writer;
        newWriter(writer);
        feed(writer, 0, 200);
        EXPECT_TRUE(writer.transcoderLoaded());
        writer.close();
        EXPECT_FALSE(writer.transcoderLoaded()) << "close unloads the plug-in";
        ASSERT_TRUE(engine().runFlag);

        // Everything sent comes out: 200 input frames' worth of samples, the
        // last frame completed with silence (and the AC-3 encoder's delay).
        const uint64_t inputSamples = 200 * 1152;
        // For 44100 Hz this is 230400 * 44100 / 48000 = 211680 samples, or 183.75 frames. The two
        // bounds below then admit 184 or 185 frames; for AC-3 with 1536 samples they admit 150 to
        // 152.
        const uint64_t outputSamples = inputSamples * static_cast<uint64_t>(c.rate) / 48000;
        ASSERT_GE(writer.frames.size() * c.samples, outputSamples);
        EXPECT_LE(writer.frames.size() * c.samples, outputSamples + 2 * c.samples);
        for (size_t k = 0; k < writer.frames.size(); ++k) {
            ASSERT_EQ(writer.frames[k][0], c.first);
            ASSERT_EQ(writer.pts[k], OutputPts(k, c.samples, static_cast<uint64_t>(c.rate), kStart)) << k;
        }
        int bitRate = 0, rate = 0;
        if (c.first == 0xFF)
            LayerIIFrameLength(writer.frames[0].data(), writer.frames[0].size(), &bitRate, &rate);
        else
            Ac3FrameLength(writer.frames[0].data(), writer.frames[0].size(), &bitRate, &rate);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(bitRate * 1000, c.bitRate);
    }
}

TEST_F(TranscodingTest, RestartsWhereTheInputStampsLeaveTheirStep)
{
    target(5, 48000, 192000);
    // The restart stamps come out as 1180800 for the gap (900000 + 130 * 2160), 1115300 for the
    // 700 ticks off the step and 1105200 for the step back. Frame 100 on the old line would be
    // stamped 1116000.
    struct Case {
        const char* name;
        int64_t shift; // added to the stamps of frames 100 on
        size_t resume; // first frame after the break
    } cases[] = {
        {"Gap", 0, 130},           // 30 frames missing
        {"OffTheStep", -700, 100}, // no gap, but not where the step says
        {"StepBack", -5 * 2160, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioWriter writer;
        newWriter(writer);
        feed(writer, 0, 100);
        feed(writer, c.resume, 200, c.shift);
        writer.close();
        // The output after the restart counts on from the time of the frame
        // it restarted at.
        const int64_t restart = kStart + c.shift + static_cast<int64_t>(c.resume) * kFrame48;
        // Counts the output frames that still lie on the line begun at kStart; the first one off
        // it must be the restart. The 100 input frames give 100 output frames, or 101 when a last
        // one had to be padded.
        size_t at = 0;
        while (at < writer.pts.size() && writer.pts[at] == OutputPts(at, 1152, 48000, kStart))
            ++at;
        ASSERT_LT(at, writer.pts.size()) << "no restart";
        EXPECT_EQ(writer.pts[at], restart);
        EXPECT_GE(at, 100u);
        EXPECT_LE(at, 101u) << "the frames before the restart all came out, the last padded";
        // Numbering begins again at 0 with the restart, so the rounding also starts from the new
        // base.
        for (size_t k = at; k < writer.pts.size(); ++k)
            ASSERT_EQ(writer.pts[k], OutputPts(k - at, 1152, 48000, restart));
        EXPECT_GE(writer.pts.size() - at, 200 - c.resume);
    }
}

TEST_F(TranscodingTest, Ac3Sources)
{
    // The sync word 0x0B 0x77 marks it as AC-3. Eight bytes are enough, since the frame is either
    // passed through whole or refused.
    const std::vector<uint8_t> ac3{0x0B, 0x77, 0x12, 0x34, 0x14, 0x00, 0x00, 0x00};
    target(8, 48000, 192000);
    {
        AudioWriter writer;
        newWriter(writer);
        writer.accept(AudioNode(ac3, kStart));
        writer.accept(AudioNode(ac3, kStart + 2880));
        writer.close();
        EXPECT_EQ(writer.frames, (std::vector<std::vector<uint8_t>>{ac3, ac3})) << "target 8 passes AC-3 through";
        EXPECT_FALSE(writer.transcoderLoaded());
    }
    target(5, 48000, 192000);
    MessageRecorder messages;
    AudioWriter writer;
    newWriter(writer);
    writer.accept(AudioNode(ac3, kStart));
    // A good Layer II frame after the refused one must not come out either: the refusal clears
    // runFlag, and the message is printed once although two nodes arrive.
    writer.accept(AudioNode(tone_.frames[0].bytes, kStart + 2880));
    writer.close();
    EXPECT_TRUE(writer.frames.empty());
    EXPECT_EQ(engine().runFlag, 0);
    EXPECT_EQ(messages.text(), "\n\nERROR: You can not transcode a Dolby Audio source!\nLeaving...\n\n");
}

TEST_F(TranscodingTest, PluginsThatRefuseTheTarget)
{
    struct Case {
        int rate, bitRate;
        const char* message;
    } cases[] = {
        {22050, 192000, "\n\nTranscode ERROR: Couldn't set the initial args. Leaving...\n"},
        {48000, 1000, "Transcode ERROR: Setup() failed. Leaving...\n"},
    };
    for (const Case& c : cases) {
        ResetEngine();
        engine().programDirectory = VEXLIN_BIN_DIR;
        target(5, c.rate, c.bitRate);
        MessageRecorder messages;
        AudioWriter writer;
        newWriter(writer);
        feed(writer, 0, 3);
        writer.close();
        EXPECT_EQ(messages.text(), c.message);
        EXPECT_EQ(engine().runFlag, 0);
        EXPECT_FALSE(writer.transcoderLoaded());
        EXPECT_TRUE(writer.frames.empty());
    }
}

TEST_F(TranscodingTest, OutputThatIsNoAudioFrameIsDropped)
{
    // The process id keeps test runs that go on at the same time out of each other's directory.
    // The plug-in is copied under the name Recoder.so because the writer looks for that name in
    // the program directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vexlin-garbage-recoder-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(std::string(VEXLIN_BUILD_DIR) + "/test-plugins/RecoderGarbage.so", dir / "Recoder.so",
                               std::filesystem::copy_options::overwrite_existing);
    engine().programDirectory = dir.string();
    target(5, 48000, 192000);
    MessageRecorder messages;
    AudioWriter writer;
    newWriter(writer);
    feed(writer, 0, 2);
    writer.close();
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(writer.frames.empty());
    // Unlike a refused target, unusable output does not stop the run. Two frames go in and the
    // pair of messages is expected twice.
    EXPECT_EQ(engine().runFlag, 1);
    const std::string once = "Unkown Audio Type retrieved from the Transcoding engine! -- tell qorvan!\n"
                             "Transcoding engine: 100 bytes without a whole frame dropped.\n";
    EXPECT_EQ(messages.text(), once + once);
}

TEST_F(TranscodingTest, FillersGoThroughTheTranscoder)
{
    engine().audio.patchHoles = 1;
    target(5, 48000, 192000);
    AudioWriter writer;
    newWriter(writer);
    feed(writer, 0, 50);
    // Frame 60 comes 11 * 2160 ticks after frame 49, so ten fillers are due. Were they added
    // behind the transcoder or not at all, it would restart here and output frame 50 would carry
    // the stamp of frame 60, which the loop below would catch.
    feed(writer, 60, 100);
    writer.close();
    // One stream without a restart: 100 frames in, 100 (or one more) out,
    // all stamped on one line.
    ASSERT_GE(writer.pts.size(), 100u);
    EXPECT_LE(writer.pts.size(), 101u);
    for (size_t k = 0; k < writer.pts.size(); ++k)
        ASSERT_EQ(writer.pts[k], kStart + static_cast<int64_t>(k) * kFrame48);
}

} // namespace
} // namespace vexlin
