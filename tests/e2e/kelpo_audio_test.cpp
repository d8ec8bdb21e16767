// Kelpo's audio stages on builder recordings: hole patching (-a) with silent
// frames FFmpeg decodes to zeros, transcoding (-t) through the Recoder plug-in
// of the program directory with ffprobe's verdict on rate, bit rate and
// coding, the tone's pitch, the time stamps after a hole, the plug-in
// loader's failures, and program streams that players and dvdauthor accept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mpeg/AudioHeaders.h"
#include "engine/writers/SilentFrames.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/writers/ProgramStreamParse.h"

namespace kelpo_e2e {
namespace {

constexpr int kHoleFrame = 100;
constexpr int kHoleFrames = 5;

class KelpoAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "dvdauthor"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
};

BuildOptions Options(Layout layout, const std::string& audio = "tone48.mp2", bool hole = false)
{
    BuildOptions options = DefaultOptions(layout);
    options.audio = ClipPath(audio);
    options.seconds = 6;
    if (hole) {
        options.audioHoleFrame = kHoleFrame;
        options.audioHoleFrames = kHoleFrames;
    }
    return options;
}

// kelpo with `options` on `recording`, output files named from `base`.
RunResult RunKelpo(const std::vector<std::string>& options, const std::string& recording, const std::string& base)
{
    return RunKelpoWith({Kelpo()}, options, "", recording, base);
}

// Decoded samples, mono, at the stream's own rate.
std::vector<int16_t> Decode(const std::string& path, const std::string& format, int* rate = nullptr)
{
    const std::string raw = path + ".raw";
    RunResult run = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", format, "-i", path, "-ac", "1", "-f",
                                "s16le", raw});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<uint8_t> bytes = ReadBytes(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    if (rate) {
        RunResult probe = RunProgram({"ffprobe", "-v", "error", "-f", format, "-show_entries", "stream=sample_rate",
                                      "-of", "csv=p=0", path});
        *rate = std::atoi(probe.output.c_str());
    }
    return samples;
}

// The strongest frequency between 100 Hz and 4 kHz in one second from the
// middle of the samples, in 5 Hz steps (Goertzel).
double PeakFrequency(const std::vector<int16_t>& samples, int rate)
{
    if (samples.size() < static_cast<size_t>(2 * rate))
        return 0;
    const size_t first = samples.size() / 2 - static_cast<size_t>(rate / 2);
    double best = 0, bestPower = -1;
    for (double f = 100; f <= 4000; f += 5) {
        const double coefficient = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (int i = 0; i < rate; ++i) {
            double s0 = samples[first + static_cast<size_t>(i)] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// ffprobe's codec, rate and bit rate of a stream ("codec,rate,bitrate").
std::string Describe(const std::string& path, const std::string& format, const std::string& stream = "a")
{
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    if (!format.empty())
        args.insert(args.end(), {"-f", format});
    args.insert(args.end(), {"-select_streams", stream, "-show_entries", "stream=codec_name,sample_rate,bit_rate",
                             "-of", "csv=p=0", path});
    RunResult probe = RunProgram(args);
    std::string text = probe.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == ','))
        text.pop_back();
    return text;
}

// What a patched run must write: the source audio with the frames of the
// hole replaced by the silent frame.
std::vector<uint8_t> PatchedAudio(const BuildReport& report, const std::vector<uint8_t>& silent)
{
    std::vector<uint8_t> bytes;
    for (const AudioFrame* frame : Expect(report).audio) {
        const std::vector<uint8_t>& use = frame->dropped ? silent : frame->bytes;
        bytes.insert(bytes.end(), use.begin(), use.end());
    }
    return bytes;
}

struct PatchCase {
    const char* name;
    Layout layout;
    const char* audio;
    int rate;
};

void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.name; }

class KelpoHolePatching : public KelpoAudio, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(KelpoHolePatching, FillsTheHoleWithFramesThatDecodeToSilence)
{
    const PatchCase& c = GetParam();
    BuildReport report;
    std::string recording = Recording(Options(c.layout, c.audio, true), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("kelpo_patch_") + c.name);
    RunResult run = RunKelpo({"-a"}, recording, dir / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\nAudDIFF: \t Need to add 5 empty audio packets!\nSuccessfully filled in the Audio "
                              "hole!\n"),
              std::string::npos)
        << run.output;

    const std::vector<uint8_t>* silent = vexlin::SilentLayerIIFrame(c.rate, 192, false);
    ASSERT_NE(silent, nullptr);
    std::vector<uint8_t> audio = ReadBytes(dir / "out.m2a");
    std::vector<uint8_t> expected = PatchedAudio(report, *silent);
    EXPECT_EQ(audio.size(), expected.size()) << "the frame count covers the hole exactly";
    EXPECT_TRUE(audio == expected);
    EXPECT_EQ(FfmpegErrors(dir / "out.m2a", "mp3"), "");
    RunResult crc = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-err_detect", "crccheck", "-f", "mp3", "-i",
                                dir / "out.m2a", "-f", "null", "-"});
    EXPECT_EQ(crc.output, "");

    // The filler frames on their own decode to nothing but zeros, with and
    // without a CRC.
    for (bool withCrc : {false, true}) {
        const std::vector<uint8_t>& frame = *vexlin::SilentLayerIIFrame(c.rate, 192, withCrc);
        std::vector<uint8_t> five;
        for (int i = 0; i < kHoleFrames; ++i)
            five.insert(five.end(), frame.begin(), frame.end());
        std::ofstream(dir / "fillers.mp2", std::ios::binary)
            .write(reinterpret_cast<const char*>(five.data()), static_cast<std::streamsize>(five.size()));
        RunResult check = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-err_detect", "crccheck", "-f", "mp3",
                                      "-i", dir / "fillers.mp2", "-f", "null", "-"});
        EXPECT_EQ(check.output, "") << "CRC " << withCrc;
        std::vector<int16_t> samples = Decode(dir / "fillers.mp2", "mp3");
        EXPECT_EQ(samples.size(), static_cast<size_t>(kHoleFrames) * 1152);
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Recorders, KelpoHolePatching,
                         ::testing::Values(PatchCase{"series2", Layout::kSeries2, "tone48.mp2", 48000},
                                           PatchCase{"dtivo", Layout::kDTivo, "tone48.mp2", 48000},
                                           PatchCase{"standalone", Layout::kStandalone, "tone32.mp2", 32000}),
                         [](const ::testing::TestParamInfo<PatchCase>& info) { return info.param.name; });

TEST_F(KelpoAudio, StandaloneAt48kHzCannotBePatched)
{
    BuildReport report;
    std::string recording = Recording(Options(Layout::kStandalone, "tone48.mp2", true), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_patch_sorry");
    RunResult run = RunKelpo({"-a"}, recording, dir / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Sorry... Could not patch the audio hole. Unknown audio info\n:\tType == SATivo && "
                              "freq = 48000 && bitrate = 192 && err = 0\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("AudDIFF"), std::string::npos);
    // The hole stays: the source audio less its missing frames.
    std::vector<uint8_t> expected;
    for (const AudioFrame* frame : Expect(report).audio)
        if (!frame->dropped)
            expected.insert(expected.end(), frame->bytes.begin(), frame->bytes.end());
    EXPECT_TRUE(ReadBytes(dir / "out.m2a") == expected);
}

struct TargetCase {
    int target;
    const char* description; // ffprobe: codec, rate, bit rate
    const char* format;
    int rate;
    int samplesPerFrame;
};

void PrintTo(const TargetCase& c, std::ostream* out) { *out << "-t " << c.target; }

class KelpoTranscoding : public KelpoAudio, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(KelpoTranscoding, WritesTheTargetWithTheSourceDurationAndPitch)
{
    const TargetCase& c = GetParam();
    BuildReport report;
    std::string recording = Recording(Options(Layout::kSeries2), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_transcode_" + std::to_string(c.target));
    RunResult plain = RunKelpo({}, recording, dir / "plain");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    RunResult run = RunKelpo({"-t", std::to_string(c.target)}, recording, dir / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string out = dir / "out.m2a";
    EXPECT_EQ(Describe(out, c.format), c.description);
    EXPECT_EQ(FfmpegErrors(out, c.format), "");
    EXPECT_TRUE(ReadBytes(dir / "out.m2v") == ReadBytes(dir / "plain.m2v")) << "the video is untouched";

    // The duration is the source audio's, within one output frame; the
    // source audio is as long as the video but for the recording's own
    // difference.
    int rate = 0;
    std::vector<int16_t> samples = Decode(out, c.format, &rate);
    ASSERT_EQ(rate, c.rate);
    std::vector<int16_t> source = Decode(dir / "plain.m2a", "mp3");
    const double duration = static_cast<double>(samples.size()) / rate;
    const double sourceDuration = static_cast<double>(source.size()) / 48000;
    const double videoDuration = static_cast<double>(Expect(report).video.size()) * 1001 / 30000;
    const double frame = static_cast<double>(c.samplesPerFrame) / rate;
    EXPECT_LE(std::fabs(duration - sourceDuration), frame) << duration << " s against " << sourceDuration;
    EXPECT_LE(std::fabs(duration - videoDuration), std::fabs(sourceDuration - videoDuration) + frame)
        << duration << " s against the video's " << videoDuration;

    // The tone keeps its pitch: the clip's 1 kHz sine.
    EXPECT_NEAR(PeakFrequency(source, 48000), 1000, 5);
    EXPECT_NEAR(PeakFrequency(samples, rate), 1000, 5);
}

INSTANTIATE_TEST_SUITE_P(Targets, KelpoTranscoding,
                         ::testing::Values(TargetCase{2, "mp2,44100,192000", "mp3", 44100, 1152},
                                           TargetCase{5, "mp2,48000,192000", "mp3", 48000, 1152},
                                           TargetCase{7, "ac3,48000,384000", "ac3", 48000, 1536}),
                         [](const ::testing::TestParamInfo<TargetCase>& info) {
                             return "target" + std::to_string(info.param.target);
                         });

// The audio PES time stamps of a program stream, each with the index of the
// first frame that starts in its payload.
struct StampedFrame {
    size_t frame;
    int64_t pts;
};

std::vector<StampedFrame> AudioStamps(const std::string& path, std::string* error)
{
    vexlin::test::ParsedStream parsed = vexlin::test::ParseProgramStream(ReadBytes(path), 2048);
    *error = parsed.error;
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= parsed.audio.size();) {
        int bitRate = 0, rate = 0;
        const uint8_t* header = parsed.audio.data() + at;
        unsigned length = vexlin::LayerIIFrameLength(header, parsed.audio.size() - at, &bitRate, &rate);
        if (length == 0)
            break;
        starts.push_back(at);
        at += length;
    }
    std::vector<StampedFrame> stamps;
    for (const vexlin::test::PesInfo& pes : parsed.pes) {
        if (pes.streamId != 0xC0 || !pes.hasPts)
            continue;
        auto first = std::lower_bound(starts.begin(), starts.end(), pes.esOffset);
        size_t frame = static_cast<size_t>(first - starts.begin());
        if (frame < starts.size())
            stamps.push_back({frame, pes.pts});
    }
    return stamps;
}

TEST_F(KelpoAudio, TimeStampsRestartAfterAHole)
{
    BuildReport report;
    std::string recording = Recording(Options(Layout::kSeries2, "tone48.mp2", true), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_transcode_hole");
    auto run = [&](std::vector<std::string> options, const std::string& name) {
        options.insert(options.begin(), "-m");
        RunResult result = RunKelpo(options, recording, dir / name);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(FfmpegErrors(dir / (name + ".mpg")), "");
        std::string error;
        std::vector<StampedFrame> stamps = AudioStamps(dir / (name + ".mpg"), &error);
        EXPECT_EQ(error, "");
        EXPECT_GT(stamps.size(), 50u);
        return stamps;
    };
    auto same = [](const std::vector<StampedFrame>& a, const std::vector<StampedFrame>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].frame != b[i].frame || a[i].pts != b[i].pts)
                return false;
        return true;
    };
    std::vector<StampedFrame> source = run({}, "source");
    // At the source's rate the output frames land where the input frames
    // were, the hole included.
    EXPECT_TRUE(same(run({"-t", "5"}, "t5"), source)) << "-t 5 is stamped as the source";
    // Patched first, the stream has no hole: one line without a jump.
    std::vector<StampedFrame> patched = run({"-a", "-t", "5"}, "patched");
    for (const StampedFrame& stamp : patched)
        ASSERT_EQ(stamp.pts - patched[0].pts, static_cast<int64_t>(stamp.frame - patched[0].frame) * 2160);

    // At 44.1 kHz: frames of 1152 samples on the 27 MHz clock, from the first
    // input frame on; after the hole from the first frame behind it, as far
    // as the source's stamps say.
    std::vector<StampedFrame> resampled = run({"-t", "2"}, "t2");
    auto lineTime = [](size_t k) { return static_cast<int64_t>(k * 1152 * 27000000ull / 44100 / 300); };
    size_t jump = 0;
    while (jump < resampled.size()
           && resampled[jump].pts - resampled[0].pts == lineTime(resampled[jump].frame - resampled[0].frame))
        ++jump;
    ASSERT_LT(jump, resampled.size()) << "no restart";
    ASSERT_GT(jump, 0u);
    // From the jump on, one line again, shifted by the hole (the tick of
    // rounding: the line starts at a frame before the first stamp on it).
    const StampedFrame& restart = resampled[jump];
    for (size_t i = jump; i < resampled.size(); ++i)
        ASSERT_LE(std::llabs(resampled[i].pts - restart.pts - (lineTime(resampled[i].frame) - lineTime(restart.frame))),
                  1)
            << i;
    // The shift is the hole: 5 frames of 48 kHz, less what the padded last
    // frame before it adds (under one 44.1 kHz frame).
    const int64_t expectedAt = resampled[jump - 1].pts + lineTime(restart.frame) - lineTime(resampled[jump - 1].frame);
    const int64_t shift = restart.pts - expectedAt;
    EXPECT_GT(shift, kHoleFrames * 2160 - 2353) << shift;
    EXPECT_LE(shift, kHoleFrames * 2160 + 1) << shift;
}

TEST_F(KelpoAudio, Ac3Sources)
{
    BuildReport report;
    std::string recording = Recording(Options(Layout::kSeries2, "tone48.ac3"), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_transcode_ac3");
    RunResult refused = RunKelpo({"-t", "5"}, recording, dir / "refused");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("\n\nERROR: You can not transcode a Dolby Audio source!\nLeaving...\n\n"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(fs::file_size(dir / "refused.m2a"), 0u);

    RunResult plain = RunKelpo({}, recording, dir / "plain");
    RunResult passed = RunKelpo({"-t", "8"}, recording, dir / "passed");
    ASSERT_EQ(passed.exitCode, 0) << passed.output;
    EXPECT_GT(fs::file_size(dir / "passed.m2a"), 100000u);
    EXPECT_TRUE(ReadBytes(dir / "passed.m2a") == ReadBytes(dir / "plain.m2a")) << "AC-3 passes through untouched";
}

struct LoaderCase {
    const char* name;
    const char* plugin; // copied in as Recoder.so: "" none, else a file of <build>/test-plugins
    const char* message;
};

void PrintTo(const LoaderCase& c, std::ostream* out) { *out << c.name; }

class KelpoPluginLoader : public KelpoAudio, public ::testing::WithParamInterface<LoaderCase> {};

TEST_P(KelpoPluginLoader, ReportsWhyThePluginCannotBeUsed)
{
    const LoaderCase& c = GetParam();
    BuildReport report;
    std::string recording = Recording(Options(Layout::kSeries2), &report);
    ASSERT_FALSE(recording.empty());
    // A copy of kelpo in a directory of its own is a program directory with
    // no (or a broken) plug-in; the real one sits in the working directory,
    // where it must not be looked for.
    TempDir dir(std::string("kelpo_loader_") + c.name);
    fs::create_directories(dir / "program");
    fs::create_directories(dir / "work");
    fs::copy_file(Kelpo(), dir / "program/kelpo");
    fs::copy_file(std::string(VEXLIN_BIN_DIR) + "/Recoder.so", dir / "work/Recoder.so");
    if (*c.plugin)
        fs::copy_file(std::string(VEXLIN_BUILD_DIR) + "/test-plugins/" + c.plugin, dir / "program/Recoder.so");
    RunResult run = RunProgram({"env", "-C", dir / "work", dir / "program/kelpo", "-t", "5", recording,
                                dir / "out", "x"});
    EXPECT_EQ(run.exitCode, 1);
    const std::string tail = "\n\nTranscode ERROR: Could not open the Transcode DLL!\nPlease make sure it is in the "
                             "same directory as the EXE!\nLeaving...\n";
    const size_t message = run.output.find(c.message);
    EXPECT_NE(message, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(tail, message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(tail), run.output.rfind(tail)) << "the run stops at the first failure";
    EXPECT_EQ(fs::file_size(dir / "out.m2a"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KelpoPluginLoader,
    ::testing::Values(LoaderCase{"missing", "", "Could not open the Recoder library ("},
                      LoaderCase{"wrong_version", "RecoderWrongVersion.so", "Version Error: Leaving!\n"},
                      LoaderCase{"missing_entry", "RecoderMissingEntry.so",
                                 "Error in locating worker functions in the DLL!!!!\n"}),
    [](const ::testing::TestParamInfo<LoaderCase>& info) { return info.param.name; });

struct StreamCase {
    const char* name;
    std::vector<std::string> options;
    const char* extension;
    const char* description;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class KelpoTranscodedStreams : public KelpoAudio, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(KelpoTranscodedStreams, DecodeSilentlyAndAuthor)
{
    const StreamCase& c = GetParam();
    BuildReport report;
    std::string recording = Recording(Options(Layout::kSeries2), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("kelpo_transcoded_") + c.name);
    RunResult run = RunKelpo(c.options, recording, dir / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string out = dir / (std::string("out.") + c.extension);
    EXPECT_EQ(FfmpegErrors(out), "");
    EXPECT_EQ(Describe(out, ""), c.description);
    if (std::string(c.extension) != "vob")
        return;
    RunResult author = RunProgram({"dvdauthor", "-o", dir / "dvd", "-t", out}, "/dev/null", {"VIDEO_FORMAT=NTSC"});
    EXPECT_EQ(author.exitCode, 0) << author.output;
    EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KelpoTranscodedStreams,
    ::testing::Values(StreamCase{"vob_t5", {"-b", "-t", "5"}, "vob", "mp2,48000,192000"},
                      StreamCase{"vob_t7", {"-b", "-t", "7"}, "vob", "ac3,48000,384000"},
                      StreamCase{"svcd_t2", {"-m", "-d", "-t", "2"}, "mpg", "mp2,44100,192000"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

} // namespace
} // namespace kelpo_e2e
