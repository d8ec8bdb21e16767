// Helpers of the Kelpo end-to-end tests: running a program with its output
// captured, reading files, the expected elementary streams of a builder
// recording, and FFmpeg's verdict on a file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace kelpo_e2e {

namespace fs = std::filesystem;
using namespace vexlin::test;

inline std::string Kelpo() { return std::string(VEXLIN_BIN_DIR) + "/kelpo"; }

// A run of kelpo on a recording: `head` (the program, and what starts it),
// the options, "-c" and the cut file when one is given, the recording, the
// output name and an audio name the multiplexers do not use.
inline RunResult RunKelpoWith(std::vector<std::string> head, const std::vector<std::string>& options,
                              const std::string& cutFile, const std::string& recording, const std::string& out)
{
    head.insert(head.end(), options.begin(), options.end());
    if (!cutFile.empty()) {
        head.push_back("-c");
        head.push_back(cutFile);
    }
    for (const std::string& arg : {recording, out, std::string("unused")})
        head.push_back(arg);
    return RunProgram(head);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory for one test, removed with it.
class TempDir {
public:
    explicit TempDir(const std::string& name)
    {
        path_ = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string operator/(const std::string& leaf) const { return (path_ / leaf).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// FFmpeg's complaints while decoding the whole file ("" when it has none).
inline std::string FfmpegErrors(const std::string& path, const std::string& format = "")
{
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    if (!format.empty()) {
        args.push_back("-f");
        args.push_back(format);
    }
    for (const char* arg : {"-i", path.c_str(), "-f", "null", "-"})
        args.emplace_back(arg);
    RunResult result = RunProgram(args);
    if (result.exitCode != 0 && result.output.empty())
        return "ffmpeg failed with exit code " + std::to_string(result.exitCode);
    return result.output;
}

inline bool HaveFfmpeg() { return OnPath("ffmpeg"); }

// The lines of ffprobe's "-of csv=p=0" output, each split at its commas.
inline std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream fieldStream(line);
        std::string field;
        while (std::getline(fieldStream, field, ','))
            fields.push_back(field);
        rows.push_back(std::move(fields));
    }
    return rows;
}

// What the elementary streams of a clean recording must hold: the video from
// its first I-frame (B-frames right after it dropped) without the frame the
// demultiplexer is still assembling at the end; the audio from the first
// frame that is not too early for the video to the end of the recording,
// less a last frame that the end of the recording cuts short.
struct ExpectedStreams {
    std::vector<const VideoFrame*> video;
    std::vector<const AudioFrame*> audio;
};

inline ExpectedStreams Expect(const BuildReport& report)
{
    ExpectedStreams expected;
    size_t first = 0;
    while (first < report.video.size() && report.video[first].pictureType != 1)
        ++first;
    size_t next = first + 1;
    while (next < report.video.size() && report.video[next].pictureType == 3)
        ++next;
    if (first < report.video.size())
        expected.video.push_back(&report.video[first]);
    for (size_t i = next; i + 1 < report.video.size(); ++i)
        expected.video.push_back(&report.video[i]);

    // Measured on the 33-bit clock: the first video frame may lie just short
    // of 2^32 and the first audio frame to keep just past it.
    const int64_t firstVideo = first < report.video.size() ? static_cast<int64_t>(report.video[first].pts33) : 0;
    const int64_t d = report.audioFrameTicks;
    size_t a = 0;
    for (; a < report.audio.size(); ++a) {
        bool early = firstVideo - static_cast<int64_t>(report.audio[a].pts33) > d / 2;
        if (!early)
            break;
    }
    for (; a < report.audio.size(); ++a)
        expected.audio.push_back(&report.audio[a]);
    while (!expected.audio.empty() && !expected.audio.back()->intact)
        expected.audio.pop_back();
    return expected;
}

template <typename Frame>
std::vector<uint8_t> Concatenate(const std::vector<const Frame*>& frames)
{
    std::vector<uint8_t> bytes;
    for (const Frame* frame : frames)
        bytes.insert(bytes.end(), frame->bytes.begin(), frame->bytes.end());
    return bytes;
}

// Builds (or reuses) a recording; fails the test when the builder cannot.
inline std::string Recording(const BuildOptions& options, BuildReport* report)
{
    std::string error;
    std::string path = CachedRecording(options, report, &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

// A short recording whose I-frames span several chunks each, for
// RecordingWithoutIFrames.
inline BuildOptions LongIFrameOptions()
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.seconds = 1;
    options.padIFrames = 600000; // each I-frame spans several chunks
    return options;
}

// `options` once more with the record counts of every chunk an I-frame starts
// in zeroed: a recording whose I-frames are all lost to damage (with
// padIFrames each spans several chunks, so the others keep their frames).
// Empty when either build fails.
inline std::string RecordingWithoutIFrames(BuildOptions options, BuildReport* report)
{
    BuildReport clean;
    if (Recording(options, &clean).empty())
        return "";
    for (const VideoFrame& frame : clean.video)
        if (frame.pictureType == 1)
            options.zeroCountChunks.push_back(frame.firstChunk);
    return Recording(options, report);
}

} // namespace kelpo_e2e
