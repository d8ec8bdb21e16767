// kelpo -k on builder recordings of every layout, as .ty and as .tmf: one
// record per I-frame of the output with its PTS, size and aspect code, and a
// position from which the recording's own reader finds that GOP's chunk
// again; bad chunks listed after the frames, a recording without I-frames,
// FFmpeg's view of the pictures and a failing write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/readers/FileReader.h"
#include "engine/readers/TarFileReader.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/KeyFileParse.h"

namespace kelpo_e2e {
namespace {

using Bytes = std::vector<uint8_t>;
using vexlin::test::KeyFile;
using vexlin::test::KeyRecord;
using vexlin::test::ReadKeyFile;

constexpr int kChunk = 131072;

bool StartCodeAt(const Bytes& bytes, size_t at)
{
    return at + 3 < bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

bool EndsPicture(uint8_t code) { return code == 0x00 || code == 0xB3 || code == 0xB7 || code == 0xB8; }

// The I-pictures of a video elementary stream, each from its picture start
// code to the next picture, sequence, GOP or sequence end code. One cut off
// by the end of the bytes counts only when `toEnd` says the stream ends there.
std::vector<Bytes> IPictures(const Bytes& stream, bool toEnd)
{
    std::vector<Bytes> pictures;
    for (size_t at = 0; at + 5 < stream.size(); ++at) {
        if (!StartCodeAt(stream, at) || stream[at + 3] != 0x00 || ((stream[at + 5] >> 3) & 7) != 1)
            continue;
        size_t end = at + 4;
        while (end < stream.size() && !(StartCodeAt(stream, end) && EndsPicture(stream[end + 3])))
            ++end;
        if (end >= stream.size() && !toEnd)
            break;
        pictures.emplace_back(stream.begin() + static_cast<long>(at),
                              stream.begin() + static_cast<long>(std::min(end, stream.size())));
        at = end - 1;
    }
    return pictures;
}

// The video bytes of one chunk: the payloads of its E0 records in order,
// the 16-byte video PES headers (whole inside one record) cut out.
void AppendVideo(const uint8_t* chunk, Bytes& video)
{
    const int records = chunk[0] | chunk[1] << 8;
    size_t payload = 4 + 16 * static_cast<size_t>(records);
    for (int i = 0; i < records && payload <= static_cast<size_t>(kChunk); ++i) {
        const uint8_t* record = chunk + 4 + 16 * i;
        const size_t size = record[0] * 4096u + record[1] * 16u + (record[2] >> 4);
        const uint8_t type = record[3];
        const bool headerOnly = ((type >= 1 && type <= 5) || type == 14) && (record[0] & 0x80);
        if (headerOnly)
            continue;
        if (type == 0xE0 && payload + size <= static_cast<size_t>(kChunk)) {
            Bytes bytes(chunk + payload, chunk + payload + size);
            for (size_t at = 0; at + 16 <= bytes.size();) {
                if (StartCodeAt(bytes, at) && bytes[at + 3] == 0xE0)
                    bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 16));
                else
                    ++at;
            }
            video.insert(video.end(), bytes.begin(), bytes.end());
        }
        payload += size;
    }
}

// What Cutdesk does with a key record's position: seek the recording's own
// reader (the tar reader for a .tmf) there, walk the chunks and take the first
// I-picture that the video records hold.
Bytes FirstIPictureFrom(const std::string& recording, bool tmf, int64_t position)
{
    std::unique_ptr<vexlin::FileReader> reader =
        tmf ? std::make_unique<vexlin::TarFileReader>() : std::make_unique<vexlin::FileReader>();
    if (reader->open(recording.c_str(), "rb") != 1 || reader->seek(position) < 0)
        return {};
    Bytes video, chunk(kChunk);
    bool end = false;
    while (!end) {
        end = reader->read(chunk.data(), kChunk) != kChunk;
        if (!end)
            AppendVideo(chunk.data(), video);
        std::vector<Bytes> pictures = IPictures(video, end);
        if (!pictures.empty())
            return pictures.front();
    }
    return {};
}

// A builder frame from its picture start code on: what its key record holds.
Bytes FromPicture(const Bytes& frame)
{
    for (size_t at = 0; at + 3 < frame.size(); ++at)
        if (StartCodeAt(frame, at) && frame[at + 3] == 0x00)
            return Bytes(frame.begin() + static_cast<long>(at), frame.end());
    return frame;
}

std::vector<const KeyRecord*> FrameRecords(const KeyFile& file)
{
    std::vector<const KeyRecord*> frames;
    for (const KeyRecord& record : file.records)
        if (record.tag != -1 && record.tag != -2 && record.tag != -3)
            frames.push_back(&record);
    return frames;
}

std::string Text(const Bytes& payload)
{
    return payload.empty() ? "" : std::string(payload.begin(), payload.end() - 1);
}

// The records after the frame records: bad chunk numbers, path, kind, and
// the running index over all of them.
void ExpectClosingRecords(const KeyFile& file, size_t frames, const std::vector<int32_t>& badChunks,
                          const std::string& path, const std::string& kind)
{
    ASSERT_TRUE(file.readable);
    ASSERT_EQ(file.records.size(), frames + badChunks.size() + 2);
    for (size_t i = 0; i < file.records.size(); ++i)
        EXPECT_EQ(file.records[i].index, static_cast<int32_t>(i));
    for (size_t b = 0; b < badChunks.size(); ++b) {
        const KeyRecord& record = file.records[frames + b];
        EXPECT_EQ(record.tag, -1);
        ASSERT_EQ(record.payload.size(), 4u);
        EXPECT_EQ(static_cast<int32_t>(vexlin::test::KeyLe32(record.payload.data())), badChunks[b]) << b;
    }
    const KeyRecord& pathRecord = file.records[file.records.size() - 2];
    const KeyRecord& kindRecord = file.records.back();
    EXPECT_EQ(pathRecord.tag, -2);
    EXPECT_EQ(Text(pathRecord.payload), path);
    EXPECT_EQ(pathRecord.payload.back(), 0);
    EXPECT_EQ(kindRecord.tag, -3);
    EXPECT_EQ(Text(kindRecord.payload), kind);
    EXPECT_EQ(kindRecord.payload.back(), 0);
    for (size_t i = frames; i < file.records.size(); ++i) {
        const KeyRecord& record = file.records[i];
        EXPECT_EQ(record.vertical | record.horizontal | record.aspect, 0) << i;
        EXPECT_EQ(record.position, 0) << i;
    }
}

// The numbers of the chunks a demultiplexer must reject, in the TyStream
// (the logical stream of a .tmf).
std::vector<int32_t> ZeroCountChunks(const BuildReport& report)
{
    std::vector<int32_t> numbers;
    for (const ChunkInfo& chunk : report.chunks)
        if (chunk.fault == ChunkFault::kZeroCount)
            numbers.push_back(static_cast<int32_t>(chunk.streamOffset / kChunk));
    return numbers;
}

struct KeyCase {
    Layout layout;
    bool tmf;
    friend std::ostream& operator<<(std::ostream& out, const KeyCase& c)
    {
        return out << LayoutName(c.layout) << (c.tmf ? " .tmf" : " .ty");
    }
};

std::string CaseName(const ::testing::TestParamInfo<KeyCase>& info)
{
    std::string name = LayoutName(info.param.layout);
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name + (info.param.tmf ? "_tmf" : "_ty");
}

class KelpoKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KelpoKeys, OneRecordPerIFrameLeadingBackToItsChunk)
{
    const bool tmf = GetParam().tmf;
    BuildOptions options = DefaultOptions(GetParam().layout);
    options.tmf = tmf;
    BuildReport report;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("kelpo_keys_") + CaseName({GetParam(), 0}));

    RunResult run = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(dir / "out.m2v"));

    // The I-frames of the output, as the builder wrote them.
    std::vector<const VideoFrame*> iFrames;
    for (const VideoFrame* frame : Expect(report).video)
        if (frame->pictureType == 1)
            iFrames.push_back(frame);
    // The sequence header with its extension, up to the GOP header.
    Bytes sequence;
    for (const VideoFrame& frame : report.video) {
        if (!frame.sequenceHeader)
            continue;
        for (size_t at = 0; at < frame.bytes.size(); ++at) {
            if (at > 0 && StartCodeAt(frame.bytes, at) && (frame.bytes[at + 3] == 0xB8 || frame.bytes[at + 3] == 0x00))
                break;
            sequence.push_back(frame.bytes[at]);
        }
        break;
    }
    ASSERT_GE(sequence.size(), 8u);
    const int aspect = sequence[7] >> 4;

    const KeyFile file = ReadKeyFile(dir / "out.key");
    EXPECT_TRUE(file.magic);
    const std::vector<const KeyRecord*> frames = FrameRecords(file);
    ASSERT_EQ(frames.size(), iFrames.size());
    ExpectClosingRecords(file, frames.size(), {}, recording, tmf ? "TMF" : "TY");

    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const KeyRecord& record = *frames[i];
        const VideoFrame& frame = *iFrames[i];
        EXPECT_EQ(static_cast<uint32_t>(record.tag), frame.pts);
        EXPECT_EQ(record.horizontal, report.width);
        EXPECT_EQ(record.vertical, report.height);
        EXPECT_EQ(record.aspect, aspect);
        EXPECT_EQ(record.payload, FromPicture(frame.bytes));
        // The chunk the frame began in, as a position in the TyStream, and
        // the picture found again from there.
        ASSERT_GE(frame.fileChunk, 0);
        const ChunkInfo& chunk = report.chunks[static_cast<size_t>(frame.fileChunk)];
        EXPECT_EQ(record.position, static_cast<int64_t>(chunk.streamOffset));
        EXPECT_EQ(FirstIPictureFrom(recording, tmf, record.position), record.payload);
    }

    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // Every picture, behind the recording's sequence header, decodes without
    // a complaint.
    Bytes stills;
    for (const KeyRecord* record : frames) {
        stills.insert(stills.end(), sequence.begin(), sequence.end());
        stills.insert(stills.end(), record->payload.begin(), record->payload.end());
    }
    const std::string stillsPath = dir / "stills.m2v";
    std::ofstream(stillsPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(stills.data()), static_cast<std::streamsize>(stills.size()));
    EXPECT_EQ(FfmpegErrors(stillsPath, "mpegvideo"), "");
    RunResult count =
        RunProgram({"ffprobe", "-v", "error", "-f", "mpegvideo", "-count_frames", "-select_streams", "v:0",
                    "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1", stillsPath});
    EXPECT_EQ(count.output, std::to_string(frames.size()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, KelpoKeys,
                         ::testing::Values(KeyCase{Layout::kStandalone, false}, KeyCase{Layout::kStandalone, true},
                                           KeyCase{Layout::kStandaloneUk, false}, KeyCase{Layout::kStandaloneUk, true},
                                           KeyCase{Layout::kDTivo, false}, KeyCase{Layout::kDTivo, true},
                                           KeyCase{Layout::kSeries2, false}, KeyCase{Layout::kSeries2, true},
                                           KeyCase{Layout::kHd, false}, KeyCase{Layout::kHd, true}),
                         CaseName);

TEST(KelpoKeysDamage, BadChunksAreListedAfterTheFrames)
{
    for (bool tmf : {false, true}) {
        SCOPED_TRACE(tmf ? ".tmf" : ".ty");
        TempDir dir(std::string("kelpo_keys_bad_") + (tmf ? "tmf" : "ty"));

        // Two rejected chunks, one inside the analysis and one the pump
        // meets: the key file has the I-frames of the output, then both.
        BuildOptions options = DefaultOptions(Layout::kSeries2);
        options.tmf = tmf;
        options.zeroCountChunks = {4, 12};
        BuildReport report;
        const std::string recording = Recording(options, &report);
        ASSERT_FALSE(recording.empty());
        RunResult keys = RunProgram({Kelpo(), "-k", recording, dir / "out", "x"});
        ASSERT_EQ(keys.exitCode, 0) << keys.output;
        RunResult streams = RunProgram({Kelpo(), recording, dir / "es", "x"});
        ASSERT_EQ(streams.exitCode, 0) << streams.output;
        const std::vector<Bytes> pictures = IPictures(ReadBytes(dir / "es.m2v"), true);
        const KeyFile file = ReadKeyFile(dir / "out.key");
        EXPECT_TRUE(file.magic);
        const std::vector<const KeyRecord*> frames = FrameRecords(file);
        ASSERT_EQ(frames.size(), pictures.size());
        ASSERT_GT(frames.size(), 0u);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i]->payload, pictures[i]) << i;
        const std::vector<int32_t> bad = ZeroCountChunks(report);
        ASSERT_EQ(bad.size(), 2u);
        ExpectClosingRecords(file, frames.size(), bad, recording, tmf ? "TMF" : "TY");

        // A recording whose I-frames all start in rejected chunks: no frame
        // record, so no magic; the closing records count from 0. For a key
        // file that is no failure.
        BuildOptions none = DefaultOptions(Layout::kSeries2);
        none.tmf = tmf;
        none.seconds = 1;
        none.padIFrames = 600000; // each I-frame spans several chunks
        BuildReport damaged;
        const std::string withoutI = RecordingWithoutIFrames(none, &damaged);
        ASSERT_FALSE(withoutI.empty());
        RunResult empty = RunProgram({Kelpo(), "-k", withoutI, dir / "none", "x"});
        EXPECT_EQ(empty.exitCode, 0) << empty.output;
        const KeyFile noFrames = ReadKeyFile(dir / "none.key");
        EXPECT_FALSE(noFrames.magic);
        ExpectClosingRecords(noFrames, 0, ZeroCountChunks(damaged), withoutI, tmf ? "TMF" : "TY");
    }
}

TEST(KelpoKeysDamage, AFailedWriteEndsTheRunWithExitCode1)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    BuildReport report;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_keys_write");
    // A file size limit of 512 bytes, less than one I-frame; the ignored
    // signal makes the write past it fail.
    RunResult run = RunProgram(
        {"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", Kelpo(), "-k", recording, dir / "out", "x"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string message = "Error writing " + dir / "out.key" + ": File too large\n";
    const size_t first = run.output.find(message);
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Error writing", first + 1), std::string::npos) << run.output;
}

} // namespace
} // namespace kelpo_e2e
