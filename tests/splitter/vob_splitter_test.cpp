// The program stream demultiplexer: the holding queue that stamps and orders
// the video frames, and the pack, video and audio framing on hand-made
// program streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mpeg/MpegHeaders.h"
#include "engine/mpeg/StartCode.h"
#include "engine/readers/MemoryReader.h"
#include "engine/splitter/VobSplitter.h"
#include "tests/splitter/SplitterFixture.h"

namespace vexlin::test {
namespace {

// A VobSplitter that records what it hands on instead of giving it to a
// writer.
class RecordingVob : public VobSplitter {
public:
    std::vector<CapturedUnit> units;

    std::vector<CapturedUnit> video() const { return ofKind(kNodeVideo); }
    std::vector<CapturedUnit> audio() const { return ofKind(kNodeAudio); }

protected:
    void emit(MuxNode* node) override
    {
        units.push_back({node->kind, static_cast<uint32_t>(node->pts), node->chunkOffset,
                         Bytes(node->data, node->data + node->size)});
        FreeNode(&node);
    }

private:
    std::vector<CapturedUnit> ofKind(int kind) const
    {
        std::vector<CapturedUnit> out;
        for (const CapturedUnit& unit : units)
            if (unit.kind == kind)
                out.push_back(unit);
        return out;
    }
};

int TypeOf(const CapturedUnit& unit) { return FrameTypeOf(unit.bytes.data(), unit.bytes.size()); }

constexpr uint32_t kNone = VobSplitter::kNoPts;

// A coded picture; with `repeatFirstField` set it carries a picture coding
// extension whose repeat_first_field is 1 (else one with 0).
Bytes CodedPicture(int type, bool repeatFirstField = false, size_t body = 300)
{
    Bytes picture{0, 0, 1, 0, 0, static_cast<uint8_t>(type << 3), 0xFF, 0xF8};
    // Extension id 8, f_codes, then intra_dc_precision, picture_structure 3,
    // top_field_first 1, the five flags, repeat_first_field.
    Bytes extension{0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, static_cast<uint8_t>(0x80 | (repeatFirstField ? 0x02 : 0)),
                    0x80};
    picture = picture + extension;
    picture.insert(picture.end(), body, 0x5A);
    return picture;
}

MuxNode* Frame(int type, uint32_t pts, bool repeatFirstField = false)
{
    Bytes bytes = (type == kFrameI ? SequenceAndGop() : Bytes{}) + CodedPicture(type, repeatFirstField);
    MuxNode* node = NewVideoNodeToFill(static_cast<uint32_t>(bytes.size()), pts);
    std::memcpy(node->data, bytes.data(), bytes.size());
    return node;
}

class VobQueue : public testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }

    void Queue(int type, uint32_t pts = kNone, bool repeatFirstField = false)
    {
        vob.QueueVideoFrame(Frame(type, pts, repeatFirstField), type);
    }
    std::vector<std::pair<int, uint32_t>> Handed() const
    {
        std::vector<std::pair<int, uint32_t>> out;
        for (const CapturedUnit& unit : vob.video())
            out.emplace_back(TypeOf(unit), unit.pts);
        return out;
    }

    RecordingVob vob;
};

using List = std::vector<std::pair<int, uint32_t>>;
constexpr int I = kFrameI, P = kFrameP, B = kFrameB;

// I(t) B B P B B P with a stamp on the I alone: the B pictures of the GOP
// before are dropped, the rest is numbered in display order, each group
// handed over when the next reference picture arrives.
TEST_F(VobQueue, DecodingOrderWithOneStamp)
{
    const uint32_t t = 9450000;
    Queue(I, t);
    Queue(B);
    Queue(B);
    EXPECT_TRUE(Handed().empty());
    Queue(P);
    EXPECT_EQ(Handed(), (List{{I, t}}));
    Queue(B);
    Queue(B);
    Queue(P);
    EXPECT_EQ(Handed(), (List{{I, t}, {P, t + 9009}, {B, t + 3003}, {B, t + 6006}}));
    Queue(B);
    vob.FlushHoldingQueue();
    EXPECT_EQ(Handed(), (List{{I, t}, {P, t + 9009}, {B, t + 3003}, {B, t + 6006}, {P, t + 15015},
                                {B, t + 12012}}));
}

// Only the first GOP's leading B pictures go; a stamped I picture resets the
// clock, a stamped P picture does not.
TEST_F(VobQueue, LeadingBPicturesOnceAndClockAnchors)
{
    const uint32_t t = 9450000;
    Queue(I, t);
    Queue(B);
    Queue(B);
    Queue(P);
    Queue(I, t + 50000);
    Queue(B);
    Queue(B);
    Queue(P, t + 99999);
    Queue(P);
    vob.FlushHoldingQueue();
    EXPECT_EQ(Handed(), (List{{I, t},
                                {P, t + 3003},
                                {I, t + 50000},
                                {B, t + 6006},
                                {B, t + 9009},
                                {P, t + 99999},
                                {P, t + 50000 + 6006}}));
}

// Stamps on the B pictures alone (FFmpeg's copy of an elementary stream):
// the reference pictures before the first stamp wait for it and are counted
// back from it; a stamped B picture sets the clock for the picture after it.
TEST_F(VobQueue, StampsOnBPicturesOnly)
{
    const uint32_t t = 9045000;
    Queue(I);
    Queue(P);
    EXPECT_TRUE(Handed().empty());
    Queue(B, t + 3003);
    Queue(B, t + 6006);
    Queue(P);
    EXPECT_EQ(Handed(), (List{{I, t}, {P, t + 9009}, {B, t + 3003}, {B, t + 6006}}));
    Queue(B, t + 12012);
    Queue(B, t + 15015);
    vob.FlushHoldingQueue();
    EXPECT_EQ(Handed(), (List{{I, t}, {P, t + 9009}, {B, t + 3003}, {B, t + 6006}, {P, t + 18018}, {B, t + 12012},
                              {B, t + 15015}}));
}

// Repeated fields: 4505, 4504, 4505, ... ticks at 29.97 Hz, 5400 at 25 Hz.
TEST_F(VobQueue, RepeatedFieldDurations)
{
    struct Case {
        int pal;
        uint32_t frame;
        std::vector<uint32_t> steps;
    };
    for (const Case& c : {Case{0, 3003, {4505, 4504, 4505, 3003}}, Case{1, 3600, {5400, 5400, 5400, 3600}}}) {
        ResetEngine();
        engine().palFlag = c.pal;
        engine().frameDuration = c.frame;
        RecordingVob local;
        const uint32_t t = 9000000;
        local.QueueVideoFrame(Frame(I, t, true), I);
        for (int i = 0; i < 4; ++i)
            local.QueueVideoFrame(Frame(P, kNone, i < 2), P);
        local.FlushHoldingQueue();
        std::vector<CapturedUnit> video = local.video();
        ASSERT_EQ(video.size(), 5u);
        uint32_t expected = t;
        for (size_t i = 1; i < video.size(); ++i) {
            expected += c.steps[i - 1];
            EXPECT_EQ(video[i].pts, expected) << "pal " << c.pal << " frame " << i;
        }
    }
}

TEST_F(VobQueue, RepeatFirstFieldOfPictureNotOfSequence)
{
    MuxNode* plain = Frame(P, 1);
    MuxNode* repeated = Frame(P, 1, true);
    EXPECT_EQ(VobSplitter::HasRepeatFirstField(plain), 0);
    EXPECT_EQ(VobSplitter::HasRepeatFirstField(repeated), 1);
    FreeNode(&plain);
    FreeNode(&repeated);
    // An extension after a sequence header (a sequence extension) is not read.
    Bytes sequenceOnly = SequenceAndGop() + Bytes{0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
    MuxNode* node = NewVideoNodeToFill(static_cast<uint32_t>(sequenceOnly.size()), 1);
    std::memcpy(node->data, sequenceOnly.data(), sequenceOnly.size());
    EXPECT_EQ(VobSplitter::HasRepeatFirstField(node), 0);
    FreeNode(&node);
}

// At the end of the input the group goes; a frame that never got a stamp is
// reported and handed over anyway.
TEST_F(VobQueue, EndOfInputFlushReportsUnstampedFrames)
{
    MessageRecorder messages;
    Queue(P);
    Queue(B);
    vob.FlushHoldingQueue();
    EXPECT_EQ(Handed(), (List{{P, kNone}, {B, kNone}}));
    EXPECT_TRUE(messages.contains("Q: ACK!!! Got a -1L PTS ==  == P - (-1) - ")) << messages.text();
}

// The video start code search against a plain byte-by-byte one, on bytes
// dense with zeros and start codes, from every position, at every length.
TEST(VobVideoSearch, FindsWhatAPlainSearchFinds)
{
    std::mt19937 random(7);
    auto picture = [](uint8_t code) { return code == 0x00; };
    auto frameStart = [](uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB8; };
    for (int round = 0; round < 200; ++round) {
        Bytes bytes(1 + random() % 120);
        for (uint8_t& byte : bytes) {
            int pick = static_cast<int>(random() % 8);
            byte = pick < 3 ? 0 : pick == 3 ? 1 : pick == 4 ? 0xB3 : static_cast<uint8_t>(random());
        }
        for (bool (*match)(uint8_t) : {+picture, +frameStart})
            for (size_t length = 0; length <= bytes.size(); ++length) {
                // Exactly `length` bytes, so that a read past them is caught.
                Bytes exact(bytes.begin(), bytes.begin() + static_cast<long>(length));
                for (size_t from = 0; from <= length + 1; ++from) {
                    int64_t plain = -1;
                    for (size_t at = from; at + 4 <= length && plain < 0; ++at)
                        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 && match(bytes[at + 3]))
                            plain = static_cast<int64_t>(at);
                    ASSERT_EQ(FindVideoCode(exact.data(), length, from, match), plain)
                        << "round " << round << " length " << length << " from " << from;
                }
            }
    }
}

// ---------------------------------------------------------------------------
// Hand-made program streams.

Bytes PackHeader()
{
    return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
}

Bytes Pes(uint8_t id, const Bytes& payload, uint32_t pts = kNone)
{
    Bytes header{0, 0, 1, id, 0, 0, 0x81, 0, 0};
    if (pts != kNone) {
        header[7] = 0x80;
        header[8] = 5;
        header = header + PtsField(pts);
    }
    size_t length = header.size() - 6 + payload.size();
    header[4] = static_cast<uint8_t>(length >> 8);
    header[5] = static_cast<uint8_t>(length);
    return header + payload;
}

// Cuts an elementary stream into packs of at most `room` payload bytes, one
// PES packet each; stamps go on the packets given in `stamps` (by index).
struct Stream {
    Bytes bytes;
    // Returns the offset of the pack.
    int64_t pack(const Bytes& packets)
    {
        int64_t at = static_cast<int64_t>(bytes.size());
        bytes = bytes + PackHeader() + packets;
        return at;
    }
};

void Demux(RecordingVob& vob, const Bytes& stream, int blockSize = 131072)
{
    MemoryReader reader(stream.data(), stream.size());
    EXPECT_EQ(vob.Analyze(&reader), 0);
    for (size_t at = 0; at < stream.size(); at += static_cast<size_t>(blockSize)) {
        size_t piece = std::min(stream.size() - at, static_cast<size_t>(blockSize));
        vob.curChunkOffset = static_cast<int64_t>(at);
        EXPECT_EQ(vob.ParseChunk(stream.data() + at, static_cast<int>(piece)), 0);
    }
    vob.EndOfInput();
}

class VobStream : public testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }
};

// Pictures far smaller than the 200 bytes a frame used to be assumed to
// hold each make a frame of their own, with the stamp of the packet they
// start in; the last pack (no pack header after it) and the last frame
// (no picture after it) are not lost; junk before the first pack goes.
TEST_F(VobStream, SmallPicturesJunkAndTheLastPack)
{
    const uint32_t t = 180000;
    Bytes first = SequenceAndGop() + CodedPicture(I, false, 20);
    Bytes p = CodedPicture(P, false, 20);
    Bytes b1 = CodedPicture(B, false, 20);
    Bytes b2 = CodedPicture(B, false, 20);
    Bytes end{0, 0, 1, 0xB7};
    Stream s;
    s.bytes = Bytes(100, 0x11); // junk
    s.pack(Pes(0xE0, first, t) + Pes(0xE0, p, t + 9009));
    s.pack(Pes(0xE0, b1) + Pes(0xE0, b2));
    int64_t third = s.pack(Pes(0xE0, SequenceAndGop() + CodedPicture(I, false, 20), t + 18018));
    s.pack(Pes(0xE0, CodedPicture(P, false, 20) + end));
    for (int block : {131072, 7}) {
        RecordingVob vob;
    Demux(vob, s.bytes, block);
        std::vector<CapturedUnit> video = vob.video();
        ASSERT_EQ(video.size(), 6u) << "block " << block;
        const uint32_t o = VobSplitter::kPtsOffset;
        EXPECT_EQ(video[0].pts, t + o);
        EXPECT_EQ(video[1].pts, t + 9009 + o);
        EXPECT_EQ(video[2].pts, t + 3003 + o);
        EXPECT_EQ(video[3].pts, t + 6006 + o);
        EXPECT_EQ(video[4].pts, t + 18018 + o);
        EXPECT_EQ(video[5].pts, t + 21021 + o);
        EXPECT_EQ(video[0].bytes, first);
        EXPECT_EQ(video[5].bytes, CodedPicture(P, false, 20) + end);
        // Each frame names the input offset of the pack it began in.
        EXPECT_EQ(video[0].chunkOffset, 100);
        EXPECT_EQ(video[4].chunkOffset, third);
    }
}

Bytes Layer2Frame(bool padding, uint8_t fill)
{
    // 128 kbit/s at 44.1 kHz: 417 bytes, 418 with the padding bit.
    Bytes frame(417 + (padding ? 1 : 0), fill);
    frame[0] = 0xFF;
    frame[1] = 0xFD;
    frame[2] = static_cast<uint8_t>(0x80 | (padding ? 0x02 : 0));
    frame[3] = 0x44; // joint stereo, mode extension 1
    return frame;
}

// 44.1 kHz Layer II whose frames change the padding bit and the mode
// extension: every frame comes out, each on the audio clock, none before the
// first video stamp.
TEST_F(VobStream, LayerIIPaddingAndModeExtensionAt44k)
{
    const uint32_t t = 900000;
    Bytes audio;
    std::vector<Bytes> frames;
    for (int i = 0; i < 60; ++i) {
        Bytes frame = Layer2Frame(i % 3 == 1, static_cast<uint8_t>(0x20 + i));
        frame[3] = static_cast<uint8_t>(i % 2 ? 0x54 : 0x44);
        frames.push_back(frame);
        audio = audio + frame;
    }
    Stream s;
    // The audio starts two frames before the video.
    const uint32_t frameTicks = 2351; // 1152 samples at 44.1 kHz
    size_t room = 1000;
    uint32_t index = 0;
    size_t at = 0;
    bool first = true;
    while (at < audio.size()) {
        size_t take = std::min(room, audio.size() - at);
        // The stamp of the first frame that starts in the packet.
        uint32_t pts = kNone;
        size_t start = 0;
        for (size_t i = 0; i < frames.size(); start += frames[i].size(), ++i)
            if (start >= at && start < at + take) {
                pts = t - 2 * frameTicks + static_cast<uint32_t>(i) * 27000000ull * 1152 / 44100 / 300;
                break;
            }
        Bytes packets = Pes(0xC0, Bytes(audio.begin() + static_cast<long>(at), audio.begin() + static_cast<long>(at + take)), pts);
        if (first)
            packets = Pes(0xE0, SequenceAndGop() + CodedPicture(I), t) + packets;
        first = false;
        s.pack(packets);
        at += take;
        ++index;
    }
    s.pack(Pes(0xE0, CodedPicture(P)));
    RecordingVob vob;
    Demux(vob, s.bytes);
    std::vector<CapturedUnit> out = vob.audio();
    ASSERT_EQ(out.size(), 58u);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].bytes, frames[i + 2]) << i;
        // Each stamped packet restarts the clock: a tick of rounding either way.
        double expected = t + VobSplitter::kPtsOffset + i * 27000000.0 * 1152 / 44100 / 300;
        EXPECT_NEAR(out[i].pts, expected, 1.5) << i;
    }
}

Bytes Ac3Frame(uint8_t fill)
{
    // 48 kHz, frame size code 12 (96 kbit/s): 192 words, 384 bytes.
    Bytes frame(384, fill);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[4] = 0x0C;
    frame[5] = 0x40;
    return frame;
}

Bytes Substream(uint8_t id, const Bytes& frames, uint16_t pointer = 1)
{
    return Bytes{id, 1, static_cast<uint8_t>(pointer >> 8), static_cast<uint8_t>(pointer)} + frames;
}

// A DVD VOB with two AC-3 substreams and an MPEG audio stream beside them:
// only the first AC-3 substream's frames come out.
TEST_F(VobStream, SecondAc3SubstreamIsLeftOut)
{
    const uint32_t t = 900000;
    Stream s;
    s.pack(Pes(0xE0, SequenceAndGop() + CodedPicture(I), t));
    std::vector<Bytes> mine;
    for (int i = 0; i < 40; ++i) {
        Bytes frame = Ac3Frame(static_cast<uint8_t>(0x30 + i));
        mine.push_back(frame);
        Bytes other = Ac3Frame(static_cast<uint8_t>(0x90 + i));
        uint32_t pts = t + static_cast<uint32_t>(i) * 2880;
        s.pack(Pes(0xC0, LayerIIFrame(static_cast<uint8_t>(0x50 + i)), pts) + Pes(0xBD, Substream(0x80, frame), pts) +
               Pes(0xBD, Substream(0x81, other), pts));
    }
    s.pack(Pes(0xE0, CodedPicture(P)));
    RecordingVob vob;
    Demux(vob, s.bytes);
    EXPECT_EQ(vob.audioType, kAc3);
    std::vector<CapturedUnit> out = vob.audio();
    ASSERT_EQ(out.size(), mine.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].bytes, mine[i]) << i;
        EXPECT_EQ(out[i].pts, t + VobSplitter::kPtsOffset + static_cast<uint32_t>(i) * 2880) << i;
    }
}

// A block of zeros is refused; a pack start that no start code follows is
// no pack.
TEST_F(VobStream, ZeroBlocksAndFalsePackStarts)
{
    RecordingVob vob;
    Bytes zeros(131072, 0);
    EXPECT_EQ(vob.ParseChunk(zeros.data(), static_cast<int>(zeros.size())), -1);
    Bytes almost(131072, 0);
    almost[70000] = 1;
    EXPECT_EQ(vob.ParseChunk(almost.data(), static_cast<int>(almost.size())), 0);

    // A false pack start inside a video payload does not cut the pack.
    Bytes picture = CodedPicture(I, false, 40);
    Bytes fake{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8, 0x77, 0x77, 0x77, 0x77};
    Bytes payload = SequenceAndGop() + picture + fake;
    Stream s;
    s.pack(Pes(0xE0, payload, 90000));
    s.pack(Pes(0xE0, CodedPicture(P, false, 40), 99009));
    RecordingVob run;
    Demux(run, s.bytes);
    ASSERT_EQ(run.video().size(), 2u);
    EXPECT_EQ(run.video()[0].bytes, payload);
}

} // namespace
} // namespace vexlin::test
