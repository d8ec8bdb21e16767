// Tests of the recording builder's damage options, containers, repeats and
// time-stamp ranges: each fault is where the report says, does what it
// should to the chunk, and leaves everything else as an undamaged build.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "engine/mpeg/MpegHeaders.h"
#include "engine/readers/TarFileReader.h"
#include "engine/ty/TyFormat.h"
#include "tests/support/RuleReading.h"
#include "tests/support/TyBuilder.h"

using namespace vexlin::test;
using namespace vexlin::test::rules;

namespace {

// The common base of the clean and the damaged builds. As both start from the same options, any
// difference between the two files comes from the damage a test adds.
BuildOptions Short(Layout layout = Layout::kSeries2, AudioCoding coding = AudioCoding::kLayerII) {
    BuildOptions o = DefaultOptions(layout, coding);
    o.seconds = 6;
    return o;
}

// A recording with its report; the chunk offsets in the report index into file.
struct Built {
    BuildReport report;
    std::vector<uint8_t> file;
};

// Builds the recording, or takes it from the cache, and loads it. A failure is recorded with
// EXPECT because ASSERT cannot be used in a function that returns a value; the file then stays
// empty and the test goes on.
Built Make(const BuildOptions& options) {
    Built b;
    std::string error;
    std::string path = CachedRecording(options, &b.report, &error);
    EXPECT_FALSE(path.empty()) << error;
    if (!path.empty()) b.file = Load(path);
    EXPECT_EQ(b.file.size(), b.report.fileBytes);
    return b;
}

// Goes through the reported offset and not fileChunk * kChunk, because in a tar container headers
// lie between the chunks. The pointer holds as long as b does.
const uint8_t* ChunkAt(const Built& b, size_t fileChunk) { return &b.file[b.report.chunks[fileChunk].fileOffset]; }

bool SameChunk(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kChunk) == 0; }

// The logical chunk `logical` of the undamaged build.
const uint8_t* Clean(const Built& clean, int logical) { return &clean.file[(size_t)logical * kChunk]; }

// One row of the damage table. fileOrder and faults run in parallel and must have the same length;
// they describe the first chunks of the file, not all of them. lost holds chunk numbers as built,
// not places in the file.
struct ChunkDamageCase {
    const char* name;
    std::function<void(BuildOptions&)> damage;
    std::vector<int> fileOrder; // logical chunk of each of the first file chunks (-1 chunks start)
    std::vector<ChunkFault> faults;
    std::vector<int> lost;
};

class ChunkDamageTest : public testing::TestWithParam<ChunkDamageCase> {};

// Builds the same recording with and without the damage, compares the leading file chunks one by
// one according to their reported fault, then reads the damaged file back to see which frames
// survive.
TEST_P(ChunkDamageTest, FaultLiesWhereReported) {
    const ChunkDamageCase& c = GetParam();
    Built clean = Make(Short());
    BuildOptions options = Short();
    c.damage(options);
    Built damaged = Make(options);
    const BuildReport& r = damaged.report;
    // Damage acts on how chunks are written, not on how many are built, so a logical number means
    // the same chunk in both files.
    ASSERT_EQ(r.builtChunks, clean.report.builtChunks);
    ASSERT_GE(r.chunks.size(), c.fileOrder.size());
    for (size_t i = 0; i < c.fileOrder.size(); ++i) {
        SCOPED_TRACE("file chunk " + std::to_string(i));
        EXPECT_EQ(r.chunks[i].logical, c.fileOrder[i]);
        EXPECT_EQ(r.chunks[i].fault, c.faults[i]);
        EXPECT_EQ(r.chunks[i].fileOffset, i * kChunk);
        const uint8_t* chunk = ChunkAt(damaged, i);
        switch (r.chunks[i].fault) {
        case ChunkFault::kNone:
        case ChunkFault::kDuplicate:
        case ChunkFault::kOutOfOrder:
            // Copies and moved chunks are whole: their place is wrong, not their bytes.
            EXPECT_TRUE(SameChunk(chunk, Clean(clean, c.fileOrder[i])));
            EXPECT_GT(vexlin::checkNumRecs(chunk), 0);
            // Sequence values start at 1 by default, so logical chunk 3 carries 4 wherever it lies
            // in the file.
            EXPECT_EQ(vexlin::ChunkSequenceValue(chunk), 1u + (uint32_t)c.fileOrder[i]);
            break;
        case ChunkFault::kZeroCount:
            EXPECT_EQ(chunk[0] | chunk[1], 0);
            EXPECT_EQ(vexlin::checkNumRecs(chunk), 0);
            // Just the two bytes of the record count are cleared; the record table and the
            // payloads behind it stay as built.
            EXPECT_EQ(std::memcmp(chunk + 2, Clean(clean, c.fileOrder[i]) + 2, kChunk - 2), 0);
            break;
        case ChunkFault::kOversize: {
            uint32_t end = 0;
            EXPECT_FALSE(ChunkPayloadEnd(chunk, kChunk, &end));
            // The payload sizes add up to one byte more than the chunk holds, the smallest overrun
            // there is, and that is enough for checkNumRecs to give 0. The end is set even though
            // the call returns false.
            EXPECT_EQ(end, kChunk + 1);
            EXPECT_EQ(vexlin::checkNumRecs(chunk), 0);
            break;
        }
        case ChunkFault::kChunksStart:
            EXPECT_TRUE(vexlin::IsChunksStart(chunk));
            EXPECT_EQ(vexlin::checkNumRecs(chunk), 0);
            break;
        case ChunkFault::kNoise: {
            // Still a chunk by its table, with its own sequence value.
            const uint8_t* original = Clean(clean, c.fileOrder[i]);
            // The count still looks sound, so a reader cannot tell this chunk from a good one by
            // its table alone.
            EXPECT_EQ(vexlin::checkNumRecs(chunk), vexlin::RecordCount(original));
            EXPECT_EQ(vexlin::ChunkSequenceValue(chunk), 1u + (uint32_t)c.fileOrder[i]);
            // The first four bytes are left out of the comparison, so the difference has to lie in
            // the table or the payloads.
            EXPECT_NE(std::memcmp(chunk + 4, original + 4, kChunk - 4), 0);
            break;
        }
        case ChunkFault::kResized: {
            // Only the size field of the one record differs.
            std::vector<uint8_t> expected(Clean(clean, c.fileOrder[i]), Clean(clean, c.fileOrder[i]) + kChunk);
            // The record table starts at byte 4 with 16 bytes a record, so record 1 lies at byte
            // 20.
            uint8_t* record = &expected[4 + 16 * (size_t)options.resizeRecord.record];
            uint32_t size = options.resizeRecord.size;
            // The size has 20 bits: the high 8 in byte 0, the next 8 in byte 1 and the low 4 in
            // the upper half of byte 2. The lower half of byte 2 belongs to another field and is
            // kept. 0x12345 becomes 12, 34 and a 5 in the upper half of the third byte.
            record[0] = (uint8_t)(size >> 12), record[1] = (uint8_t)(size >> 4);
            record[2] = (uint8_t)((size << 4) | (record[2] & 0x0F));
            EXPECT_TRUE(SameChunk(chunk, expected.data()));
            EXPECT_EQ(vexlin::DecodeRecord(chunk + 4 + 16 * options.resizeRecord.record).size, size);
            break;
        }
        // No row of the table cuts the tail; TruncatedTailKeepsPartOfTheLastChunk covers that
        // fault.
        case ChunkFault::kTruncated:
            break;
        }
    }
    // A moved chunk counts as lost although its bytes are right, while a duplicated one loses
    // nothing, since its first copy is in place.
    EXPECT_EQ(r.lostChunks, c.lost);
    // Frames in lost chunks are marked; reading the sound chunks gives the others whole.
    Reading back = ReadBackSound(damaged.file, r);
    size_t intactVideo = r.intactVideo().size(), intactAudio = r.intactAudio().size();
    if (c.lost.empty()) {
        EXPECT_EQ(intactVideo, r.video.size());
        EXPECT_EQ(back.video.size(), r.video.size());
        EXPECT_EQ(back.audio.size(), r.audio.size());
    } else {
        // At least one video and one audio frame must have had bytes in the lost chunk, or the
        // case would prove nothing.
        EXPECT_LT(intactVideo, r.video.size());
        EXPECT_LT(intactAudio, r.audio.size());
        size_t found = 0;
        // Looks frames up by time stamp and bytes instead of by index, because the missing frames
        // shift the positions of all that follow.
        for (const VideoFrame* f : r.intactVideo()) {
            for (const Unit& u : back.video) {
                if (u.pts == f->pts && u.bytes == f->bytes) {
                    ++found;
                    break;
                }
            }
        }
        EXPECT_EQ(found, intactVideo);
    }
}

// How the less plain rows come about: a duplicate of chunk 3 with gap 2 is written after chunk 5;
// chunk 4 with shift -3 goes just before chunk 1; the resized row makes record 1 of chunk 3 claim
// 0 bytes. The chunks-start chunk is not one of the built chunks, so it has the logical number -1
// and moves the others back by one.
const ChunkDamageCase kChunkDamage[] = {
    {"duplicate", [](BuildOptions& o) { o.duplicateChunks = {3}; }, {0, 1, 2, 3, 3, 4},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kDuplicate,
      ChunkFault::kNone},
     {}},
    {"duplicate_after_gap", [](BuildOptions& o) { o.duplicateChunks = {3}, o.duplicateGap = 2; },
     {0, 1, 2, 3, 4, 5, 3, 6},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone,
      ChunkFault::kNone, ChunkFault::kDuplicate, ChunkFault::kNone},
     {}},
    {"out_of_order", [](BuildOptions& o) { o.outOfOrderChunks = {2}; }, {0, 1, 3, 2, 4},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kOutOfOrder, ChunkFault::kNone}, {2}},
    {"out_of_order_early", [](BuildOptions& o) { o.outOfOrderChunks = {4}, o.outOfOrderShift = -3; },
     {0, 4, 1, 2, 3, 5},
     {ChunkFault::kNone, ChunkFault::kOutOfOrder, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone,
      ChunkFault::kNone},
     {4}},
    {"noise", [](BuildOptions& o) { o.noiseChunks = {2}; }, {0, 1, 2, 3},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNoise, ChunkFault::kNone}, {2}},
    {"resized", [](BuildOptions& o) { o.resizeRecord = {3, 1, 0}; }, {0, 1, 2, 3, 4},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kResized, ChunkFault::kNone}, {3}},
    {"zero_count", [](BuildOptions& o) { o.zeroCountChunks = {2}; }, {0, 1, 2, 3},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kZeroCount, ChunkFault::kNone}, {2}},
    {"oversize", [](BuildOptions& o) { o.oversizeChunks = {4}; }, {0, 1, 2, 3, 4, 5},
     {ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kOversize,
      ChunkFault::kNone},
     {4}},
    {"chunks_start", [](BuildOptions& o) { o.chunksStart = true; }, {-1, 0, 1, 2},
     {ChunkFault::kChunksStart, ChunkFault::kNone, ChunkFault::kNone, ChunkFault::kNone}, {}},
};

// These names become part of the test names, so each must be unique and made of letters, digits
// and underscores.
std::string DamageName(const testing::TestParamInfo<ChunkDamageCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Damage, ChunkDamageTest, testing::ValuesIn(kChunkDamage), DamageName);

TEST(Damage, OutOfOrderChunkFollowsItsSuccessor) {
    // Further in, with the sequence values that tell the order.
    BuildOptions options = Short();
    // With no shift given, the chunk goes behind the next one, so 12 is written after 13.
    options.outOfOrderChunks = {12};
    Built b = Make(options);
    std::vector<int> order;
    for (size_t i = 10; i < 15; ++i) order.push_back(b.report.chunks[i].logical);
    EXPECT_EQ(order, (std::vector<int>{10, 11, 13, 12, 14}));
    EXPECT_EQ(b.report.chunks[13].fault, ChunkFault::kOutOfOrder);
    // The values travel with the chunks: file chunk 13 holds logical 12 with the value 13, and
    // file chunk 12 holds logical 13 with the value 14. A reader sees 14 before 13.
    EXPECT_EQ(vexlin::ChunkSequenceValue(ChunkAt(b, 13)), 13u);
    EXPECT_EQ(vexlin::ChunkSequenceValue(ChunkAt(b, 12)), 14u);
}

// Damage that cannot be applied must stop the build instead of being ignored, or a test could pass
// on a sound file. A shift of 0 moves nothing, and chunk 2 moved by -3 would land before the
// start.
TEST(Damage, OptionsOutsideTheRecordingAreRefused) {
    struct Case {
        std::function<void(BuildOptions&)> damage;
        const char* error;
    } cases[] = {
        {[](BuildOptions& o) { o.outOfOrderChunks = {2}, o.outOfOrderShift = 0; }, "at least one chunk"},
        {[](BuildOptions& o) { o.outOfOrderChunks = {2}, o.outOfOrderShift = -3; }, "no chunk -3 away"},
        {[](BuildOptions& o) { o.noiseChunks = {100000}; }, "noise chunk 100000"},
        {[](BuildOptions& o) { o.resizeRecord = {1, 5000, 0}; }, "chunk 1 has no record 5000"},
        {[](BuildOptions& o) { o.garbleVideo = {{100000, 0, 10}}; }, "garbled video frame 100000"},
    };
    for (const Case& c : cases) {
        BuildOptions options = Short();
        c.damage(options);
        std::string error;
        // Calls BuildRecording directly, because Make would record the expected refusal as a
        // failure of the test.
        EXPECT_FALSE(BuildRecording(options, "/tmp/unused.ty", nullptr, &error)) << c.error;
        // A part of the message is enough, so its wording around the numbers may change.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(Damage, TruncatedTailKeepsPartOfTheLastChunk) {
    BuildOptions options = Short();
    options.truncateTail = 5000;
    Built b = Make(options);
    const BuildReport& r = b.report;
    // All chunks but the last are whole, and 5000 bytes remain of that one.
    EXPECT_EQ(b.file.size(), (size_t)(r.builtChunks - 1) * kChunk + 5000);
    EXPECT_EQ(r.chunks.back().fault, ChunkFault::kTruncated);
    EXPECT_EQ(r.chunks.back().length, 5000u);
    // Chunks are numbered from 0, so the last of them is builtChunks - 1.
    EXPECT_EQ(r.lostChunks, std::vector<int>{r.builtChunks - 1});
    Built clean = Make(Short());
    // The cut takes bytes off the end and changes nothing before it, so the file is a plain prefix
    // of the clean build.
    EXPECT_EQ(std::memcmp(b.file.data(), clean.file.data(), b.file.size()), 0);
}

TEST(Damage, AudioHoleLeavesOutFramesAndTheirTimeStamps) {
    BuildOptions options = Short();
    options.audioHoleFrame = 100;
    options.audioHoleFrames = 5;
    Built b = Make(options);
    Reading back = ReadBackSound(b.file, b.report);
    const BuildReport& r = b.report;
    // The report still lists the frames left out, marked as dropped, so it has 5 more than the
    // reading finds.
    ASSERT_EQ(back.audio.size(), r.audio.size() - 5);
    for (size_t i = 0; i < r.audio.size(); ++i) {
        EXPECT_EQ(r.audio[i].dropped, i >= 100 && i < 105) << i;
    }
    // Frames 99 and 105 are now neighbours, and 105 - 99 = 6 frame lengths apart. The time stamps
    // must keep the gap, not close it.
    EXPECT_EQ(back.audio[100].pts - back.audio[99].pts, 6 * r.audioFrameTicks);
    EXPECT_EQ(back.audio[100].bytes, r.audio[105].bytes);
    EXPECT_EQ(back.video.size(), r.video.size());
}

TEST(Damage, TimeStampResetLowersEverythingLater) {
    BuildOptions options = Short();
    // The reset comes 3 s after the first video PTS and takes 200000 ticks, about 2.2 s, off all
    // later time stamps.
    options.ptsResetAt = 3 * 90000;
    options.ptsResetBy = 200000;
    Built b = Make(options);
    Built clean = Make(Short());
    const BuildReport& r = b.report;
    Reading back = ReadBackSound(b.file, r);
    ASSERT_EQ(back.video.size(), r.video.size());
    ASSERT_EQ(r.video.size(), clean.report.video.size());
    size_t resetFrames = 0;
    bool seenReset = false;
    for (size_t i = 0; i < r.video.size(); ++i) {
        // The clean build gives the time stamp before the reset; both the file and the report must
        // carry the lowered one.
        uint32_t expected = clean.report.video[i].pts - (r.video[i].ptsReset ? 200000u : 0u);
        EXPECT_EQ(back.video[i].pts, expected) << i;
        EXPECT_EQ(r.video[i].pts, expected) << i;
        // Once one frame is reset, all that follow it in the list must be too: the reset is a
        // single step, not a patch.
        if (r.video[i].ptsReset) ++resetFrames, seenReset = true;
        else EXPECT_FALSE(seenReset) << "a frame after the reset kept its time stamp: " << i;
    }
    // Together with the next check this puts the reset well inside the recording, with more than
    // 50 frames on either side.
    EXPECT_GT(resetFrames, 50u);
    EXPECT_LT(resetFrames, r.video.size() - 50);
    ASSERT_EQ(back.audio.size(), r.audio.size());
    for (size_t i = 0; i < r.audio.size(); ++i) {
        EXPECT_EQ(back.audio[i].pts, clean.report.audio[i].pts - (r.audio[i].ptsReset ? 200000u : 0u)) << i;
        // Audio is judged by its own undamaged time stamp against the same limit as the video, not
        // by where it lies in the file.
        EXPECT_EQ(r.audio[i].ptsReset, clean.report.audio[i].pts >= clean.report.firstVideoPts + 3 * 90000) << i;
    }
}

TEST(Damage, ShiftedAudioStampMovesOneFrameOnly) {
    BuildOptions options = Short();
    // Frame 100 claims to be 15 s earlier than it is, while its place in the stream stays the
    // same.
    options.shiftAudioPts = {100, 15 * 90000};
    Built b = Make(options);
    Built clean = Make(Short());
    const BuildReport& r = b.report;
    Reading back = ReadBackSound(b.file, r);
    ASSERT_EQ(back.audio.size(), clean.report.audio.size());
    for (size_t i = 0; i < back.audio.size(); ++i) {
        uint32_t expected = clean.report.audio[i].pts - (i == 100 ? 15u * 90000 : 0u);
        EXPECT_EQ(back.audio[i].pts, expected) << i;
        EXPECT_EQ(r.audio[i].pts, expected) << i;
        // The audio itself is untouched; the damage is in the time stamp alone.
        EXPECT_EQ(back.audio[i].bytes, clean.report.audio[i].bytes) << i;
    }
    // Guards against a damage option without effect, since everything but one time stamp is
    // expected to be equal.
    EXPECT_TRUE(b.file != clean.file);
}

// The garbled bytes of a frame become noise that makes no start code; the
// frame keeps its place and length, and every other byte is as built.
TEST(Damage, GarbledVideoBytesStayInsideTheirFrame) {
    BuildOptions options = Short();
    // Frame 13 gets noise in bytes 40 to 339. Frame 20 is asked for 100000 bytes from its start,
    // more than it has, to show that the noise ends with the frame.
    options.garbleVideo = {{13, 40, 300}, {20, 0, 100000}};
    Built b = Make(options);
    Built clean = Make(Short());
    const BuildReport& r = b.report;
    Reading back = ReadBackSound(b.file, r);
    ASSERT_EQ(back.video.size(), clean.report.video.size());
    // Garbling replaces bytes and adds none, so chunks and records keep their layout.
    EXPECT_EQ(b.file.size(), clean.file.size());
    for (size_t i = 0; i < back.video.size(); ++i) {
        const std::vector<uint8_t>& was = clean.report.video[i].bytes;
        const std::vector<uint8_t>& now = back.video[i].bytes;
        ASSERT_EQ(now.size(), was.size()) << i;
        // The report holds the garbled bytes, not the source's, so it can be compared with what a
        // reader gets.
        EXPECT_EQ(r.video[i].bytes, now) << i;
        // An empty range stands for a frame that must not change at all.
        size_t from = 0, to = 0;
        if (i == 13) from = 40, to = 340;
        if (i == 20) from = 0, to = now.size(); // past the end: up to it
        for (size_t k = 0; k < now.size(); ++k) {
            if (k >= from && k < to) {
                // A start code is 00 00 01, so bytes of 2 or more cannot be part of one, not even
                // together with the sound bytes on either side of the noise.
                ASSERT_GE(now[k], 2) << i << " byte " << k;
            } else {
                ASSERT_EQ(now[k], was[k]) << i << " byte " << k;
            }
        }
        // A frame differs from its clean version exactly when it has a range to garble.
        EXPECT_EQ(now != was, to > from) << i;
    }
}

// The last bytes of each audio frame ride in front of the next packet's
// header; putting them back gives the source frames.
TEST(Damage, AudioTailsRideInTheNextPacket) {
    for (auto [layout, coding] : {std::pair{Layout::kDTivo, AudioCoding::kLayerII},
                                  std::pair{Layout::kSeries2, AudioCoding::kAc3},
                                  std::pair{Layout::kHd, AudioCoding::kLayerII}}) {
        SCOPED_TRACE(LayoutName(layout));
        BuildOptions options = Short(layout, coding);
        options.audioTailBytes = 7;
        Built b = Make(options);
        const BuildReport& r = b.report;
        // Counts packet starts over the whole recording; it must not start again with each chunk,
        // because a tail can come from a frame in the chunk before.
        int starts = 0;
        for (size_t i = 0; i < r.chunks.size(); ++i) {
            vexlin::PayloadWalk walk(ChunkAt(b, i));
            vexlin::TyRecord rec;
            uint32_t offset;
            while (walk.next(rec, offset)) {
                // Leaves the audio records in which a packet header is expected; the two subtypes
                // passed over are not searched for one.
                if (rec.type != 0xC0 || rec.subtype == 2 || rec.subtype == 4) continue;
                const uint8_t* p = ChunkAt(b, i) + offset;
                size_t header = 0;
                while (header < 16 && !(p[header] == 0 && p[header + 1] == 0 && p[header + 2] == 1)) ++header;
                // The search stops at the start code 00 00 01. The first packet has no frame
                // before it and starts with its header; each later one has the 7 tail bytes in
                // front.
                EXPECT_EQ(header, starts == 0 ? 0u : 7u);
                if (starts > 0) {
                    // The tail belongs to the frame before: packet 5 begins with the last 7 bytes
                    // of frame 4.
                    const std::vector<uint8_t>& previous = r.audio[(size_t)starts - 1].bytes;
                    EXPECT_EQ(std::memcmp(p, &previous[previous.size() - 7], 7), 0);
                }
                ++starts;
            }
        }
        // Exactly one packet start for each frame, so no header was missed or counted twice.
        EXPECT_EQ((size_t)starts, r.audio.size());
        Reading back = ReadBackSound(b.file, r);
        ASSERT_EQ(back.audio.size(), r.audio.size());
        for (size_t i = 0; i < r.audio.size(); ++i) {
            ASSERT_EQ(back.audio[i].bytes, r.audio[i].bytes) << i;
            ASSERT_EQ(back.audio[i].pts, r.audio[i].pts) << i;
        }
    }
}

TEST(Container, TmfHoldsTheSameChunksInSeveralMembers) {
    BuildOptions options = Short();
    options.tmf = true;
    options.tmfMembers = 3;
    Built tmf = Make(options);
    Built plain = Make(Short());
    std::string error;
    // Make does not hand out the path, so the same options are asked for again to get it.
    std::string path = CachedRecording(options, nullptr, &error);
    ASSERT_NE(path.find(".tmf"), std::string::npos);
    // An independent tar reader lists the members.
    std::string listing = Output({"tar", "-tf", path});
    EXPECT_EQ(listing, "showing.xml\npart01.ty\npart02.ty\npart03.ty\n");
    // The engine's container reader gives back the plain recording.
    vexlin::TarFileReader reader;
    ASSERT_EQ(reader.open(path.c_str(), "rb"), 1);
    EXPECT_EQ(reader.memberCount, 5); // three media members and the two end blocks
    std::vector<uint8_t> stream(plain.file.size());
    size_t got = 0;
    // A read may give fewer bytes than asked for, for instance where a member ends, so the loop
    // goes on until the stream is full. The assertion inside keeps it from running forever when
    // nothing more comes.
    while (got < stream.size()) {
        int n = reader.read(&stream[got], (int)std::min<size_t>(kChunk, stream.size() - got));
        ASSERT_GT(n, 0);
        got += (size_t)n;
    }
    reader.close();
    EXPECT_TRUE(stream == plain.file);
    // Counts the media bytes alone, without the tar headers, the padding and the XML member.
    EXPECT_EQ(tmf.report.streamBytes, plain.file.size());
    for (size_t i = 0; i < tmf.report.chunks.size(); ++i) {
        const ChunkInfo& c = tmf.report.chunks[i];
        // streamOffset is the place in the joined media members, where chunks lie back to back;
        // fileOffset is the place in the container.
        EXPECT_EQ(c.streamOffset, i * kChunk);
        ASSERT_TRUE(SameChunk(&tmf.file[c.fileOffset], &plain.file[c.streamOffset])) << i;
    }
}

TEST(Repeat, TimeStampsAndTimeCodesContinue) {
    BuildOptions options = Short();
    options.seconds = 3;
    options.repeat = 3;
    Built b = Make(options);
    const BuildReport& r = b.report;
    BuildOptions once = options;
    once.repeat = 1;
    Built single = Make(once);
    // Exactly three times the frames of one pass, so no picture is lost or added where two passes
    // meet.
    ASSERT_EQ(r.video.size(), 3 * single.report.video.size());
    // Every display position is taken once, one frame apart.
    std::vector<uint32_t> pts;
    for (const VideoFrame& f : r.video) pts.push_back(f.pts);
    // Frames are listed in decode order, in which time stamps go back and forth, so they are
    // sorted before the steps are compared.
    std::sort(pts.begin(), pts.end());
    // Equal steps throughout rule out both gaps and doubles, also where one pass follows another.
    for (size_t i = 1; i < pts.size(); ++i) ASSERT_EQ(pts[i] - pts[i - 1], r.frameTicks) << i;
    // GOP time codes count display pictures across the passes.
    Reading back = ReadBack(b.file, r);
    ASSERT_EQ(back.video.size(), r.video.size());
    int gops = 0;
    for (size_t i = 0; i < r.video.size(); ++i) {
        const std::vector<uint8_t>& bytes = back.video[i].bytes;
        for (size_t k = 0; k + 8 < bytes.size(); ++k) {
            // 00 00 01 B8 is the start code of a group of pictures header; the four bytes after it
            // hold the time code.
            if (bytes[k] || bytes[k + 1] || bytes[k + 2] != 1 || bytes[k + 3] != 0xB8) continue;
            const uint8_t* t = &bytes[k + 4];
            // The fields are, from the top bit down: drop-frame flag 1, hours 5, minutes 6, a
            // marker bit, seconds 6 and pictures 6. They cross byte borders, so minutes, seconds
            // and pictures are each put together from two bytes.
            int hours = (t[0] >> 2) & 31, minutes = ((t[0] & 3) << 4) | (t[1] >> 4);
            int seconds = ((t[1] & 7) << 3) | (t[2] >> 5), pictures = ((t[2] & 31) << 1) | (t[3] >> 7);
            // Counts 30 pictures to the second without dropping any: 00:00:03:05 is 3 * 30 + 5 =
            // 95.
            int64_t count = ((hours * 60 + minutes) * 60 + seconds) * 30 + pictures;
            // The temporal reference is a picture's display place in its group, so the difference
            // is the display index of the group's first picture. An I-picture shown at 92 with
            // reference 2 belongs to a group that starts at 90, or 00:00:03:00.
            EXPECT_EQ(count, r.video[i].displayIndex - r.video[i].temporalReference) << "GOP at frame " << i;
            ++gops;
            // One header is counted for each frame, so that the total can be compared with the
            // number of groups.
            break;
        }
    }
    // Groups are numbered from 0 across all passes.
    EXPECT_EQ(gops, r.video.back().gop + 1);
    // Audio runs on by frame count.
    for (size_t i = 1; i < r.audio.size(); ++i) ASSERT_EQ(r.audio[i].pts - r.audio[i - 1].pts, r.audioFrameTicks);
}

TEST(Frames, PaddedIFramesSpanChunks) {
    BuildOptions options = Short();
    options.padIFrames = 150000;
    Built b = Make(options);
    const BuildReport& r = b.report;
    int spanning = 0;
    for (const VideoFrame& f : r.video) {
        if (f.pictureType == 1) {
            // A difference of 1 already means two chunks: with the padding no I-picture may fit
            // into a single one.
            EXPECT_GE(f.lastChunk - f.firstChunk, 1);
            // Adds 1 when the picture touches three or more chunks, in which case the middle one
            // is filled while the frame is still going on.
            spanning += f.lastChunk - f.firstChunk >= 2;
        }
    }
    EXPECT_GT(spanning, 0); // some span three chunks
    // Splitting a frame over chunks must leave each chunk with a valid record table.
    for (size_t i = 0; i < r.chunks.size(); ++i) EXPECT_GT(vexlin::checkNumRecs(ChunkAt(b, i)), 0) << i;
    Reading back = ReadBack(b.file, r);
    ASSERT_EQ(back.video.size(), r.video.size());
    for (size_t i = 0; i < r.video.size(); ++i) {
        ASSERT_EQ(back.video[i].bytes, r.video[i].bytes) << i;
        ASSERT_EQ(back.video[i].pts, r.video[i].pts) << i;
    }
    // The padding counts as part of the frame in the report, so the first I-picture is exactly
    // that much larger than in the build without it.
    EXPECT_EQ(r.video[0].bytes.size(), Make(Short()).report.video[0].bytes.size() + 150000);
}

// Time stamps near the 32-bit wrap and with bit 32 of the 33-bit field set.
TEST(Frames, TimeStampsAcrossTheWrap) {
    // The first start lies 2 s before 2^32 and the third 1 s before the end of the 33-bit range,
    // so 3 s of video cross both limits. The second has bit 32 set from the first frame on.
    for (uint64_t start : {(uint64_t(1) << 32) - 2 * 90000, (uint64_t(1) << 32) + 1000, kPtsMask - 90000}) {
        SCOPED_TRACE(start);
        BuildOptions options = Short();
        options.seconds = 3;
        options.videoStartPts = start;
        Built b = Make(options);
        const BuildReport& r = b.report;
        Reading back = ReadBack(b.file, r);
        ASSERT_EQ(back.video.size(), r.video.size());
        for (size_t i = 0; i < r.video.size(); ++i) {
            // A frame at 30000/1001 lasts 3003 ticks of 90 kHz. The mask wraps the sum to 33 bits,
            // as in the PES field.
            uint64_t expected = (start + 3003ull * (uint64_t)r.video[i].displayIndex) & kPtsMask;
            ASSERT_EQ(r.video[i].pts33, expected);
            // The 32-bit value drops the top bit: a start of 2^32 + 1000 is 4294968296 in pts33
            // and 1000 in pts.
            ASSERT_EQ(r.video[i].pts, (uint32_t)expected);
            ASSERT_EQ(back.video[i].pts, (uint32_t)expected); // what the engine's PES reader gives
        }
        // Audio leads by the default 9000 ticks, 0.1 s; the mask is needed for the subtraction as
        // well as for the sum above.
        EXPECT_EQ(r.audio[0].pts33, (start - 9000) & kPtsMask);
    }
}

TEST(Frames, MarkerRecordsWhenAsked) {
    BuildOptions options = Short();
    options.markerRecords = true;
    Built b = Make(options);
    for (size_t i = 0; i < b.report.chunks.size(); ++i) {
        vexlin::PayloadWalk walk(ChunkAt(b, i));
        vexlin::TyRecord rec;
        uint32_t offset;
        // The marker has to be the first record of each chunk, so one step of the walk is enough.
        ASSERT_TRUE(walk.next(rec, offset));
        EXPECT_EQ(rec.type, 0x20);
        EXPECT_EQ(rec.subtype, 15);
        EXPECT_EQ(rec.payloadLength(), 4u);
    }
}

// FFmpeg decodes what a reading of the recording gives, without a complaint.
TEST(Frames, ReadBackStreamsDecode) {
    // One pair for each audio coding, in two different layouts.
    for (auto [layout, coding] : {std::pair{Layout::kSeries2, AudioCoding::kLayerII},
                                  std::pair{Layout::kDTivo, AudioCoding::kAc3}}) {
        SCOPED_TRACE(LayoutName(layout));
        Built b = Make(Short(layout, coding));
        Reading back = ReadBack(b.file, b.report);
        // The process number keeps test runs that go on at the same time from writing to each
        // other's files.
        std::string base = RecordingDir() + "/decode-" + LayoutName(layout) + "-" + std::to_string(getpid());
        std::string video = base + ".m2v", audio = base + (coding == AudioCoding::kAc3 ? ".ac3" : ".mp2");
        FILE* v = fopen(video.c_str(), "wb");
        FILE* a = fopen(audio.c_str(), "wb");
        ASSERT_TRUE(v && a);
        // The units are joined without anything between them, which gives a plain elementary
        // stream as long as the reading lost or repeated no bytes.
        for (const Unit& u : back.video) fwrite(u.bytes.data(), 1, u.bytes.size(), v);
        for (const Unit& u : back.audio) fwrite(u.bytes.data(), 1, u.bytes.size(), a);
        fclose(v);
        fclose(a);
        // At this log level ffmpeg reports errors and nothing less, and the null format throws the
        // pictures away, so an empty output means that decoding ran without an error.
        EXPECT_EQ(Output({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-f", "null", "-"}), "");
        EXPECT_EQ(Output({"ffmpeg", "-nostdin", "-v", "error", "-i", audio, "-f", "null", "-"}), "");
        std::string frames = Output({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                     "stream=nb_read_frames", "-of", "csv=p=0", video});
        // The decoder must also give as many pictures as were built; a missing picture need not
        // show up as an error above.
        EXPECT_EQ(std::stoul(frames), b.report.video.size());
        std::remove(video.c_str());
        std::remove(audio.c_str());
    }
}

} // namespace
