// Tests of the recording builder: the source parsers against ffprobe, every
// layout's chunks against the chunk rules, a reading of each recording by the
// record rules against the reported ground truth, and every kind of damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/readers/TarFileReader.h"
#include "engine/ty/TyFormat.h"
#include "tests/support/RuleReading.h"
#include "tests/support/TyBuilder.h"

using namespace vexlin::test;
using namespace vexlin::test::rules;

namespace {

// The per-chunk signs by which a recorder model is told apart: embedded
// video PES headers, embedded audio headers, bare 16-byte audio headers with
// marked record bytes, marker records and type-14 records.
struct Signs {
    // A marker record raises both marker and video, so video counts the records that can stand for
    // a video header, and marker tells how many of those had no embedded header.
    int video = 0, audio = 0, bare = 0, marker = 0, hd = 0;
};
// Walks the records of one whole chunk; c must point at the chunk's first byte, because the
// payload offsets that the walk returns are added to it. Each test below compares a single record,
// so the counts say how many records show a sign, not how many headers lie in a payload.
Signs CountSigns(const uint8_t* c) {
    Signs s;
    vexlin::PayloadWalk walk(c);
    vexlin::TyRecord r;
    uint32_t offset;
    while (walk.next(r, offset)) {
        const uint8_t* p = c + offset;
        uint32_t n = r.payloadLength();
        // A payload of exactly 16 bytes is left out, so that a header standing alone in its own
        // record is not taken for one embedded in picture data.
        if (r.type == 0xE0 && (r.subtype == 7 || r.subtype == 10 || r.subtype == 11) && n != 16 &&
            Has(p, n, kVideoPes, 4))
            ++s.video;
        // FindAudioPes gives an offset or a negative value, so a header counts wherever it is
        // found in the payload, offset 0 included.
        if (r.type == 0xC0 && (r.subtype == 3 || r.subtype == 9) && n != 16 && vexlin::FindAudioPes(p, (int)n) >= 0)
            ++s.audio;
        // This asks for n == 16 where the test above asks for n != 16, so one record cannot raise
        // both audio and bare. All four bytes 12 to 15 of the record must be non-zero; a single
        // zero among them means no sign.
        if (r.type == 0xC0 && r.subtype == 3 && n == 16 && r.bytes[12] && r.bytes[13] && r.bytes[14] && r.bytes[15])
            ++s.bare;
        if (r.type == 0x20 && n == 4 && r.subtype == 15) ++s.marker, ++s.video;
        if (r.type == 14) ++s.hd;
    }
    return s;
}

// One parameter set of LayoutTest. The coding must agree with the clip when audioClip is set,
// since the expected frame duration is worked out from both.
struct LayoutCase {
    Layout layout;
    AudioCoding coding;
    const char* audioClip; // nullptr: the default for the coding
};

// gtest accepts just letters, digits and underscores in a parameter name, hence the dash
// replacement, and it needs every name to be unique. The clip suffix is fixed, so two cases with
// the same layout and coding but different named clips would collide.
std::string CaseName(const testing::TestParamInfo<LayoutCase>& info) {
    std::string name = LayoutName(info.param.layout);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    name += info.param.coding == AudioCoding::kAc3 ? "_ac3" : "_mp2";
    if (info.param.audioClip) name += "_32k";
    return name;
}

// Only the audio is overridden; the video clip stays the layout's default. All LayoutTest tests go
// through here, so they ask CachedRecording for the same options for a given case.
BuildOptions CaseOptions(const LayoutCase& c) {
    BuildOptions o = DefaultOptions(c.layout, c.coding);
    if (c.audioClip) o.audio = ClipPath(c.audioClip);
    return o;
}

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

// Every chunk passes validation, its payloads end inside it, its sequence
// value counts up, and each carries the video and audio it should.
TEST_P(LayoutTest, ChunksAreValidAndCarryTheirVariantsSigns) {
    BuildReport report;
    std::string error;
    std::string path = CachedRecording(CaseOptions(GetParam()), &report, &error);
    ASSERT_FALSE(path.empty()) << error;
    std::vector<uint8_t> file = Load(path);
    // The loop below indexes the file by i * kChunk for each reported chunk, so both the
    // whole-chunk size and the matching count have to hold before it starts. That is why these are
    // ASSERTs.
    ASSERT_EQ(file.size() % kChunk, 0u);
    ASSERT_EQ(file.size() / kChunk, report.chunks.size());
    // Ten chunks is also the span that the first-picture tests further down read from the start of
    // a recording.
    ASSERT_GE(report.chunks.size(), 10u);
    Layout layout = GetParam().layout;
    for (size_t i = 0; i < report.chunks.size(); ++i) {
        const uint8_t* c = &file[i * kChunk];
        SCOPED_TRACE("chunk " + std::to_string(i));
        int records = vexlin::checkNumRecs(c);
        ASSERT_GT(records, 0);
        EXPECT_EQ(records, report.chunks[i].records);
        vexlin::PayloadWalk walk(c);
        vexlin::TyRecord r;
        uint32_t offset;
        // Counted per chunk, so each chunk must hold some video and some audio of its own; a
        // recording that kept them in separate chunks would fail.
        int videoCounted = 0, audioCounted = 0;
        while (walk.next(r, offset)) {
            uint32_t count = vexlin::RecordByteCount(r.bytes);
            // Subtypes 6 and 7 are not in this list and records with a byte count of zero are
            // skipped, so a chunk whose video is nothing but header and sequence records does not
            // pass.
            if (r.type == 0xE0 && (r.subtype == 2 || r.subtype == 8 || r.subtype == 10 || r.subtype == 11) && count)
                ++videoCounted;
            if (r.type == 0xC0 && count) ++audioCounted;
        }
        // overrun() and offset() are read after the loop because they describe where the finished
        // walk ended.
        EXPECT_FALSE(walk.overrun());
        EXPECT_LE(walk.offset(), kChunk);
        uint32_t end = 0;
        EXPECT_TRUE(ChunkPayloadEnd(c, kChunk, &end));
        // The end is worked out twice, by the walk and by ChunkPayloadEnd, and the two must agree
        // to the byte.
        EXPECT_EQ(end, walk.offset());
        EXPECT_GT(videoCounted, 0);
        EXPECT_GT(audioCounted, 0);
        // Sequence values start at 1, so chunk 0 carries 1 and chunk 9 carries 10.
        EXPECT_EQ(vexlin::ChunkSequenceValue(c), 1 + i);

        Signs s = CountSigns(c);
        EXPECT_EQ(s.marker, 0);
        // Exactly one type-14 record is expected in each HD chunk, the short last one included,
        // and none in the other layouts. This is what separates kHd from kSeries2, which share
        // their limits in the switch below.
        EXPECT_EQ(s.hd, layout == Layout::kHd ? 1 : 0);
        // The last chunk may hold too few records to reach three of a kind, so it is spared the
        // minimum counts but has already passed all the checks above.
        if (i + 1 == report.chunks.size()) continue; // the short last chunk
        // Three is the dividing line for each sign: standalone chunks reach it with bare audio
        // headers, kDTivo with embedded audio but not video, the last two layouts with both. There
        // is no default branch, so a new layout needs its own case here or it goes unchecked.
        switch (layout) {
        case Layout::kStandalone:
        case Layout::kStandaloneUk:
            EXPECT_GE(s.bare, 3);
            EXPECT_LT(s.audio, 3);
            EXPECT_LT(s.video, 3);
            break;
        case Layout::kDTivo:
            EXPECT_GE(s.audio, 3);
            EXPECT_LT(s.video, 3);
            break;
        case Layout::kSeries2:
        case Layout::kHd:
            EXPECT_GE(s.audio, 3);
            EXPECT_GE(s.video, 3);
            break;
        }
    }
}

// Reading the recording back by the record rules gives exactly the reported
// frames and time stamps, and those match the source clips.
TEST_P(LayoutTest, ReadingBackGivesTheSourceFramesAndTimeStamps) {
    // The options are kept because the source clips are parsed again from the same paths further
    // down, to compare them with the report.
    BuildOptions options = CaseOptions(GetParam());
    BuildReport report;
    std::string error;
    std::string path = CachedRecording(options, &report, &error);
    ASSERT_FALSE(path.empty()) << error;
    Reading back = ReadBack(Load(path), report);

    VideoSource video;
    AudioSource audio;
    ASSERT_TRUE(LoadVideoSource(options.video, &video, &error)) << error;
    ASSERT_TRUE(LoadAudioSource(options.audio, &audio, &error)) << error;
    ASSERT_EQ(report.video.size(), video.pictures.size());
    ASSERT_EQ(back.video.size(), report.video.size());
    // Durations are in 90 kHz ticks: 90000 / 25 = 3600 for the UK layout, and 90000 * 1001 / 30000
    // = 3003 for the others.
    uint32_t frameTicks = GetParam().layout == Layout::kStandaloneUk ? 3600 : 3003;
    EXPECT_EQ(report.frameTicks, frameTicks);
    // Frames are compared in stored order, while the time stamp follows the display index. At 3003
    // ticks a picture with display index 3 is due at 450000 + 9009 = 459009, even when it is
    // stored ahead of index 1, due at 453003.
    for (size_t i = 0; i < report.video.size(); ++i) {
        const VideoFrame& f = report.video[i];
        ASSERT_EQ(f.bytes, video.pictures[i].bytes) << i;
        ASSERT_EQ(back.video[i].bytes, f.bytes) << i;
        ASSERT_EQ(back.video[i].pts, f.pts) << i;
        EXPECT_EQ(f.pts, 450000u + frameTicks * (uint32_t)video.pictures[i].displayIndex) << i;
        EXPECT_EQ(f.pictureType, video.pictures[i].pictureType);
        EXPECT_TRUE(f.intact);
    }
    EXPECT_TRUE(report.video.front().sequenceHeader);
    EXPECT_EQ(report.video.front().pictureType, 1);
    EXPECT_EQ(report.firstVideoPts, 450000u);

    ASSERT_EQ(back.audio.size(), report.audio.size());
    uint32_t step = report.audioFrameTicks;
    // The step is the samples in a frame over the sample rate, in 90 kHz ticks: AC-3 has 1536
    // samples at 48000, giving 2880; Layer II has 1152, giving 2160 at 48000 and 3240 at 32000.
    // Any Layer II clip override is taken to be 32 kHz, so a clip at another rate needs a change
    // here.
    EXPECT_EQ(step, GetParam().coding == AudioCoding::kAc3 ? 2880u : GetParam().audioClip ? 3240u : 2160u);
    for (size_t i = 0; i < report.audio.size(); ++i) {
        const AudioFrame& f = report.audio[i];
        // The modulo lets the audio clip start over when the recording needs more frames than it
        // holds. The time stamps do not start over but go on rising by one step per frame from
        // 441000, which is 9000 ticks or 100 ms before the first picture.
        ASSERT_EQ(f.bytes, audio.frames[i % audio.frames.size()].bytes) << i;
        ASSERT_EQ(back.audio[i].bytes, f.bytes) << i;
        ASSERT_EQ(back.audio[i].pts, 441000u + step * i) << i;
    }
    // The audio covers the video from a little before it to its end.
    EXPECT_LT(report.firstAudioPts, report.firstVideoPts);
    // The last audio frame must start before the video ends and reach at least to its end, so
    // there is neither a gap nor a spare frame. With 600 display periods of 3003 the video ends at
    // 2251800; at a step of 2160 the last frame is number 838, starting at 2251080 and ending at
    // 2253240.
    uint32_t videoEnd = 450000u + frameTicks * (uint32_t)video.displayCount;
    EXPECT_GE(report.audio.back().pts + step, videoEnd);
    EXPECT_LT(report.audio.back().pts, videoEnd);
}

// The analysis signs beyond the per-chunk counts: the sequence record that
// opens the first-picture search is followed by a frame-start record with the
// first PES header between them; standalone recordings show the frame rate
// in the sequence record right before a PES header record.
TEST_P(LayoutTest, SequenceRecordsLeadToTheFirstPictureAndFrameRate) {
    BuildReport report;
    std::string error;
    std::string path = CachedRecording(CaseOptions(GetParam()), &report, &error);
    ASSERT_FALSE(path.empty()) << error;
    std::vector<uint8_t> file = Load(path);
    Layout layout = GetParam().layout;

    // Collects the video payloads from the first sequence record up to, but not including, the
    // frame-start record. The state lives outside the chunk loop, so the run may cross a chunk
    // boundary.
    std::vector<uint8_t> capture;
    bool open = false, found = false;
    int previousSubtype = -1;
    std::vector<uint8_t> sequencePayload;
    int rateChecks = 0;
    for (size_t i = 0; i < 10 && !found; ++i) {
        vexlin::PayloadWalk walk(&file[i * kChunk]);
        vexlin::TyRecord r;
        uint32_t offset;
        while (walk.next(r, offset)) {
            // Records of other types are skipped before previousSubtype is updated, so "right
            // before" means the previous video record, even if audio lies between the two.
            if (r.type != 0xE0) continue;
            const uint8_t* p = &file[i * kChunk + offset];
            uint32_t n = r.payloadLength();
            if (Standalone(layout) && r.subtype == 6 && previousSubtype == 7) {
                // Frame rate codes 3 and 4 are 25 and 30000/1001 frames per second in MPEG-2,
                // matching the 3600 and 3003 ticks used above.
                ASSERT_EQ(vexlin::FrameRateCode(sequencePayload.data(), (int)n - 4),
                          layout == Layout::kStandaloneUk ? 3 : 4);
                ++rateChecks;
            }
            // This and the next line have to come after the rate check, which needs the values
            // left by the preceding video record.
            if (r.subtype == 7) sequencePayload.assign(p, p + n);
            previousSubtype = r.subtype;
            if (r.subtype == 7 && !open) {
                open = true;
                capture.assign(p, p + n);
            } else if (open && (r.subtype == 10 || r.subtype == 11)) {
                // The closing record's payload is not added, so both the sequence header and the
                // PES header must already have come in earlier records. The time stamp in that PES
                // header has to be the one of the first picture.
                ASSERT_TRUE(Has(capture.data(), capture.size(), kSequence, 4));
                int at = vexlin::FindVideoPes(capture.data(), (int)capture.size());
                ASSERT_GE(at, 0);
                EXPECT_EQ(vexlin::PesPts(capture.data() + at, capture.size() - at), report.firstVideoPts);
                // The break leaves just the walk of this chunk; found is what stops the chunk
                // loop.
                found = true;
                break;
            } else if (open) {
                capture.insert(capture.end(), p, p + n);
            }
        }
    }
    EXPECT_TRUE(found);
    if (Standalone(layout)) {
        // Without this the rate comparison could be skipped for lack of a matching record pair and
        // the test would still pass.
        EXPECT_GE(rateChecks, 1);
    }
}

const LayoutCase kLayoutCases[] = {
    {Layout::kStandalone, AudioCoding::kLayerII, nullptr},
    {Layout::kStandalone, AudioCoding::kLayerII, "tone32.mp2"},
    {Layout::kStandalone, AudioCoding::kAc3, nullptr},
    {Layout::kStandaloneUk, AudioCoding::kLayerII, nullptr},
    {Layout::kDTivo, AudioCoding::kLayerII, nullptr},
    {Layout::kDTivo, AudioCoding::kAc3, nullptr},
    {Layout::kSeries2, AudioCoding::kLayerII, nullptr},
    {Layout::kSeries2, AudioCoding::kLayerII, "tone32.mp2"},
    {Layout::kSeries2, AudioCoding::kAc3, nullptr},
    {Layout::kHd, AudioCoding::kLayerII, nullptr},
    {Layout::kHd, AudioCoding::kAc3, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest, testing::ValuesIn(kLayoutCases), CaseName);

// With the HD clip, the record after each sequence record is of subtype 8
// and closes a capture that holds a 1280x720 sequence header; with the SD
// clip the same capture says 720x480, and only the type-14 records mark HD.
TEST(HdLayout, SequenceCaptureShowsTheClipSize) {
    // The expected sizes come from the clip, while the layout stays kHd in both rounds, which
    // shows that the layout itself does not decide the sequence size.
    for (auto [clip, width, height] : {std::tuple{"hd.m2v", 1280, 720}, std::tuple{"ntsc.m2v", 720, 480}}) {
        SCOPED_TRACE(clip);
        BuildOptions options = DefaultOptions(Layout::kHd);
        options.video = ClipPath(clip);
        BuildReport report;
        std::string error;
        std::string path = CachedRecording(options, &report, &error);
        ASSERT_FALSE(path.empty()) << error;
        std::vector<uint8_t> file = Load(path);
        std::vector<uint8_t> capture;
        bool open = false;
        int closed = 0;
        for (size_t i = 0; i < 10; ++i) {
            vexlin::PayloadWalk walk(&file[i * kChunk]);
            vexlin::TyRecord r;
            uint32_t offset;
            // previous starts over in each chunk while open and capture carry on, so a sequence
            // record and the subtype 8 record that closes it must lie in the same chunk.
            int previous = -1;
            while (walk.next(r, offset)) {
                if (r.type != 0xE0) continue;
                const uint8_t* p = &file[i * kChunk + offset];
                if (r.subtype == 7) {
                    // Each sequence record replaces the capture instead of adding to it, and at
                    // most 256 bytes are kept.
                    capture.assign(p, p + std::min<uint32_t>(256, r.payloadLength()));
                    open = true;
                } else if (r.subtype == 8 && open) {
                    EXPECT_EQ(previous, 7);
                    size_t at = 0;
                    while (at + 4 < capture.size() && std::memcmp(&capture[at], kSequence, 4) != 0) ++at;
                    vexlin::SequenceSize size;
                    ASSERT_TRUE(vexlin::ReadSequenceSize(&capture[at], capture.size() - at, size));
                    EXPECT_EQ(size.horizontal, width);
                    EXPECT_EQ(size.vertical, height);
                    ++closed;
                    // Closing here makes later subtype 8 records pass unchecked until the next
                    // sequence record opens a capture again.
                    open = false;
                }
                previous = r.subtype;
            }
        }
        EXPECT_GE(closed, 1);
    }
}

// ---------------------------------------------------------------------------

TEST(SourceClips, PicturesMatchFfprobe) {
    for (const char* name : {"ntsc.m2v", "pal.m2v", "hd.m2v"}) {
        SCOPED_TRACE(name);
        VideoSource source;
        std::string error;
        ASSERT_TRUE(LoadVideoSource(ClipPath(name), &source, &error)) << error;
        // Decode-order packet sizes: ffprobe's parser cuts the stream the same way.
        std::string sizes = Output({"ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=size", "-of",
                                    "csv=p=0", ClipPath(name)});
        // One size and a line feed per picture, the form ffprobe prints, so a single string
        // comparison covers the number, the order and the size of the pictures.
        std::string ours;
        for (const SourcePicture& p : source.pictures) ours += std::to_string(p.bytes.size()) + "\n";
        // The sequence end code at the end of the clip belongs to no picture, for both.
        EXPECT_EQ(sizes, ours);
        // Display order picture types.
        std::string types;
        // A line counts when it is a picture letter alone or one followed by a comma, so "I,"
        // still gives I. The test for an empty line matters: its first character would read as
        // zero, and strchr finds the terminating zero too.
        for (const std::string& line : Lines(Output({"ffprobe", "-v", "error", "-show_frames", "-show_entries",
                                                     "frame=pict_type", "-of", "csv=p=0", ClipPath(name)})))
            if (!line.empty() && std::strchr("IPB", line[0]) && (line.size() == 1 || line[1] == ','))
                types += line[0];
        // There are as many slots as pictures, so two pictures sharing a display index leave
        // another slot at '?', which cannot match any type from ffprobe.
        std::string byDisplay(source.pictures.size(), '?');
        for (const SourcePicture& p : source.pictures) {
            ASSERT_LT((size_t)p.displayIndex, byDisplay.size());
            // Picture types 1, 2 and 3 pick I, P and B from the string; index 0 gives '?'.
            byDisplay[p.displayIndex] = "?IPB"[p.pictureType];
        }
        std::string theirs;
        for (char c : types) {
            if (c != '\n') theirs += c;
        }
        EXPECT_EQ(theirs, byDisplay);
        EXPECT_EQ(source.pictures[0].pictureType, 1);
        EXPECT_TRUE(source.pictures[0].sequenceHeader);
    }
}

TEST(SourceClips, GopStructureAndGeometry) {
    VideoSource ntsc, pal, hd;
    std::string error;
    ASSERT_TRUE(LoadVideoSource(ClipPath("ntsc.m2v"), &ntsc, &error)) << error;
    ASSERT_TRUE(LoadVideoSource(ClipPath("pal.m2v"), &pal, &error)) << error;
    ASSERT_TRUE(LoadVideoSource(ClipPath("hd.m2v"), &hd, &error)) << error;
    EXPECT_EQ(ntsc.width, 720);
    EXPECT_EQ(ntsc.height, 480);
    EXPECT_EQ(ntsc.frameRateCode, 4);
    EXPECT_EQ(ntsc.ticksAt(1), 3003u);
    EXPECT_EQ(pal.height, 576);
    EXPECT_EQ(pal.frameRateCode, 3);
    EXPECT_EQ(pal.ticksAt(1), 3600u);
    EXPECT_EQ(hd.width, 1280);
    EXPECT_EQ(hd.height, 720);
    // Both clips last about 20 seconds: 600 pictures at 30000/1001 per second and 500 at 25.
    EXPECT_EQ(ntsc.pictures.size(), 600u);
    EXPECT_EQ(pal.pictures.size(), 500u);
    // First GOP closed, I P B B; the second open, I B B with the Bs first on screen.
    std::string first, second;
    for (const SourcePicture& p : ntsc.pictures) {
        // Builds tags such as "P3" in stored order. A P picture comes ahead of the B pictures
        // shown before it, hence I0 P3 B1 B2. The temporal reference starts again at zero in every
        // GOP, so it cannot replace displayIndex, which runs over the whole clip.
        std::string tag = std::string(1, "?IPB"[p.pictureType]) + std::to_string(p.temporalReference) + " ";
        if (p.gop == 0) first += tag;
        if (p.gop == 1) second += tag;
    }
    EXPECT_EQ(first, "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 P12 B10 B11 ");
    EXPECT_EQ(second, "I2 B0 B1 P5 B3 B4 P8 B6 B7 P11 B9 B10 P14 B12 B13 ");
}

TEST(SourceClips, AudioFrames) {
    struct Clip {
        const char* name;
        AudioCoding coding;
        int rate;
        // Bytes per frame, the same for all frames of a clip. 576 bytes in 24 ms and 864 bytes in
        // 36 ms are both 192 kbit/s; 1536 bytes in 32 ms are 384 kbit/s.
        size_t length;
    } clips[] = {{"tone48.mp2", AudioCoding::kLayerII, 48000, 576},
                 {"tone32.mp2", AudioCoding::kLayerII, 32000, 864},
                 {"tone48.ac3", AudioCoding::kAc3, 48000, 1536}};
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        AudioSource source;
        std::string error;
        ASSERT_TRUE(LoadAudioSource(ClipPath(c.name), &source, &error)) << error;
        EXPECT_EQ(source.coding, c.coding);
        EXPECT_EQ(source.sampleRate, c.rate);
        std::vector<uint8_t> whole = Load(ClipPath(c.name));
        size_t total = 0;
        for (const SourceAudioFrame& f : source.frames) {
            EXPECT_EQ(f.bytes.size(), c.length);
            // Each frame has to start where the one before it ended, and the sum must equal the
            // file size, so no byte is skipped at the start, between frames or at the end.
            EXPECT_EQ(f.offset, total);
            total += f.bytes.size();
        }
        EXPECT_EQ(total, whole.size());
        std::string packets = Output({"ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=size", "-of",
                                      "csv=p=0", ClipPath(c.name)});
        EXPECT_EQ(Lines(packets).size(), source.frames.size());
    }
}

TEST(SourceClips, BadSourcesAreRefused) {
    VideoSource video;
    AudioSource audio;
    std::string error;
    // A run of 0x55 contains neither an MPEG start code nor an audio sync word, so the parsers
    // find nothing to begin with.
    std::vector<uint8_t> noise(5000, 0x55);
    EXPECT_FALSE(ParseVideoSource(noise, &video, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ParseAudioSource(noise, &audio, &error));
    EXPECT_FALSE(LoadVideoSource("/nonexistent/clip.m2v", &video, &error));
    EXPECT_NE(error.find("/nonexistent/clip.m2v"), std::string::npos);

    BuildOptions o = DefaultOptions(Layout::kStandalone);
    o.video = ClipPath("pal.m2v");
    EXPECT_FALSE(BuildRecording(o, "/tmp/unused.ty", nullptr, &error));
    EXPECT_NE(error.find("standalone-uk"), std::string::npos);
    // The options are reset before each bad setting, so that each refusal has a single cause. A
    // null report is passed in all three calls because no recording is expected.
    o = DefaultOptions(Layout::kStandalone);
    o.audioTailBytes = 4;
    EXPECT_FALSE(BuildRecording(o, "/tmp/unused.ty", nullptr, &error));
    o = DefaultOptions(Layout::kSeries2);
    o.duplicateChunks = {100000};
    EXPECT_FALSE(BuildRecording(o, "/tmp/unused.ty", nullptr, &error));
    // The message must name the chunk number that is out of range, so the user can tell which
    // setting was refused.
    EXPECT_NE(error.find("100000"), std::string::npos);
}

} // namespace
