// Kelpo's program-stream output on builder recordings of every layout, with
// Layer II and AC-3 audio, 2048- and 2324-byte packs, plain and VOB, old and
// new multiplexer, checked by independent readers: FFmpeg must decode it
// without a word, ffprobe must find the source's frames and durations, and
// dvdauthor must author every DVD-sized VOB with one VOBU per GOP.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"
#include "tests/writers/ProgramStreamParse.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlin::test;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
    Layout layout;
    AudioCoding coding;
    int packSize;
    bool vob;
    bool newFormat;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const Case& c = info.param;
    std::string name = LayoutName(c.layout);
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    name += c.coding == AudioCoding::kAc3 ? "_ac3" : "_mp2";
    name += c.packSize == 2048 ? "_2048" : "_2324";
    name += c.vob ? "_vob" : "_plain";
    name += c.newFormat ? "_new" : "_old";
    return name;
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (Layout layout : AllLayouts())
        for (AudioCoding coding : {AudioCoding::kLayerII, AudioCoding::kAc3}) {
            // Series 1 standalone recorders never carry AC-3 (the
            // demultiplexer refuses such a recording).
            if (coding == AudioCoding::kAc3 && (layout == Layout::kStandalone || layout == Layout::kStandaloneUk))
                continue;
            for (int packSize : {2048, 2324})
                for (bool vob : {false, true})
                    for (bool newFormat : {false, true})
                        cases.push_back({layout, coding, packSize, vob, newFormat});
        }
    return cases;
}

// One stream as ffprobe sees it after decoding it.
struct ProbedStream {
    std::string codec;
    int frames = 0;
};

// ffprobe's view of the file: its audio and video streams, by codec type.
std::map<std::string, ProbedStream> Probe(const std::string& path, std::string* error)
{
    std::map<std::string, ProbedStream> streams;
    RunResult info = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                 "stream=codec_type,codec_name,nb_read_frames", "-of", "csv=p=0", path});
    if (info.exitCode != 0) {
        *error = info.output;
        return streams;
    }
    for (const std::vector<std::string>& fields : kelpo_e2e::CsvRows(info.output)) {
        if (fields.size() < 3 || (fields[1] != "audio" && fields[1] != "video"))
            continue;
        if (streams.count(fields[1]))
            *error += "more than one " + fields[1] + " stream\n";
        streams[fields[1]].codec = fields[0];
        streams[fields[1]].frames = std::atoi(fields[2].c_str());
    }
    return streams;
}

class MuxKelpoTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "dvdauthor"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        dir_ = ::testing::TempDir() + "mux_e2e_" + std::to_string(getpid()) + "_" + CaseName({GetParam(), 0});
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    std::string dir_;
};

} // namespace

TEST_P(MuxKelpoTest, PlayersAndAuthoringToolsAcceptTheOutput)
{
    const Case& c = GetParam();
    BuildOptions options = DefaultOptions(c.layout, c.coding);
    options.seconds = 6; // whole GOPs of the first six seconds
    BuildReport report;
    std::string error;
    std::string recording = CachedRecording(options, &report, &error);
    ASSERT_FALSE(recording.empty()) << error;

    std::vector<std::string> args = {std::string(VEXLIN_BIN_DIR) + "/kelpo", "-m"};
    if (c.packSize == 2324)
        args.push_back("-d");
    if (c.vob)
        args.push_back("-b");
    if (c.newFormat)
        args.push_back("-w");
    std::string base = dir_ + "/out";
    args.insert(args.end(), {recording, base, dir_ + "/unused.m2a"});
    RunResult kelpo = RunProgram(args);
    ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
    EXPECT_EQ(kelpo.output.find("Oooppss"), std::string::npos) << kelpo.output;
    std::string out = base + (c.vob ? ".vob" : ".mpg");
    ASSERT_TRUE(fs::exists(out)) << kelpo.output;
    EXPECT_EQ(fs::exists(base + ".vob.chp"), c.vob);

    // FFmpeg decodes it all without a complaint.
    RunResult decode = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "");

    // What the demultiplexer hands the writer: the elementary streams Kelpo
    // writes for the same recording without -m.
    RunResult split = RunProgram({std::string(VEXLIN_BIN_DIR) + "/kelpo", recording, dir_ + "/es", dir_ + "/x"});
    ASSERT_EQ(split.exitCode, 0) << split.output;
    std::vector<uint8_t> sourceVideo = ReadBytes(dir_ + "/es.m2v");
    std::vector<uint8_t> sourceAudio = ReadBytes(dir_ + "/es.m2a");
    int sourcePictures = 0;
    for (size_t i = 0; i + 3 < sourceVideo.size(); ++i)
        sourcePictures += sourceVideo[i] == 0 && sourceVideo[i + 1] == 0 && sourceVideo[i + 2] == 1 && sourceVideo[i + 3] == 0;
    int sourceAudioFrames = static_cast<int>(sourceAudio.size() / report.audioFrameLength);

    // ffprobe: one MPEG-2 video and one audio stream; decoding them gives
    // every frame handed over, and the recording's video within one frame.
    std::map<std::string, ProbedStream> streams = Probe(out, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(streams.count("video"), 1u);
    ASSERT_EQ(streams.count("audio"), 1u);
    EXPECT_EQ(streams["video"].codec, "mpeg2video");
    EXPECT_EQ(streams["audio"].codec, c.coding == AudioCoding::kAc3 ? "ac3" : "mp2");
    EXPECT_EQ(streams["video"].frames, sourcePictures);
    EXPECT_EQ(streams["audio"].frames, sourceAudioFrames);
    EXPECT_LE(std::abs(streams["video"].frames - static_cast<int>(report.video.size())), 1);

    // The file itself: whole packs and the end code, SCRs that never go
    // back, every byte handed over in its stream, the first time stamps.
    std::vector<uint8_t> file = ReadBytes(out);
    ParsedStream parsed = ParseProgramStream(file, static_cast<size_t>(c.packSize));
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.endCodeInPack, c.vob);
    for (size_t i = 1; i < parsed.packs.size(); ++i)
        ASSERT_GE(parsed.packs[i].scr, parsed.packs[i - 1].scr) << "pack " << i;
    EXPECT_TRUE(parsed.video == sourceVideo) << parsed.video.size() << " of " << sourceVideo.size();
    EXPECT_TRUE(parsed.audio == sourceAudio) << parsed.audio.size() << " of " << sourceAudio.size();

    const PesInfo* firstVideo = nullptr;
    const PesInfo* firstAudio = nullptr;
    for (const PesInfo& pes : parsed.pes) {
        if (pes.streamId == 0xE0 && !firstVideo)
            firstVideo = &pes;
        if (pes.streamId != 0xE0 && !firstAudio)
            firstAudio = &pes;
    }
    ASSERT_TRUE(firstVideo && firstAudio);
    ASSERT_TRUE(firstVideo->hasPts && firstVideo->hasDts && firstAudio->hasPts);
    EXPECT_EQ(firstAudio->streamId, c.coding == AudioCoding::kAc3 ? 0xBD : 0xC0);
    uint32_t frame = report.frameTicks;
    if (c.newFormat) {
        EXPECT_EQ(firstVideo->pts, 24024u);
        EXPECT_EQ(firstVideo->dts, 15015u);
        // The demultiplexer drops audio from before the first video frame.
        uint32_t firstDelivered = report.firstAudioPts;
        for (const AudioFrame* a : report.intactAudio())
            if (static_cast<int32_t>(a->pts - report.firstVideoPts) >= 0) {
                firstDelivered = a->pts;
                break;
            }
        int64_t sourceOffset = static_cast<int32_t>(firstDelivered - report.firstVideoPts);
        int64_t outputOffset = static_cast<int32_t>(firstAudio->pts - firstVideo->pts);
        EXPECT_LE(std::llabs(outputOffset - sourceOffset), int64_t{report.audioFrameTicks});
    } else {
        EXPECT_EQ(firstVideo->pts, 8 * frame);
        EXPECT_EQ(firstVideo->dts, 5 * frame);
        EXPECT_EQ(firstAudio->pts, 8 * frame);
    }

    if (!c.vob)
        return;
    int gops = 0;
    for (const VideoFrame& f : report.video)
        gops += f.pictureType == 1;
    int navigation = 0;
    for (const PackInfo& pack : parsed.packs)
        navigation += pack.navigation;
    EXPECT_EQ(navigation, gops);

    // The chapter file ends with the output's last video time.
    std::vector<uint8_t> chapters = ReadBytes(base + ".vob.chp");
    std::string chapterText(chapters.begin(), chapters.end());
    uint32_t origin = report.firstVideoPts - (c.newFormat ? 24024u : 8 * frame);
    ASSERT_EQ(chapterText.rfind("STOP: ", 0), 0u) << chapterText;
    ASSERT_EQ(chapterText.size(), 19u) << chapterText;
    EXPECT_EQ(chapterText.back(), '\n');
    uint32_t stop = vexlin::ParseTime(chapterText.substr(6, 12).c_str());
    EXPECT_LE(std::llabs(int64_t{stop} - int64_t{report.video.back().pts - origin}), int64_t{frame} + 90) << chapterText;

    // dvdauthor authors DVD-sized VOBs (2048-byte sectors) with one VOBU per GOP.
    if (c.packSize != 2048)
        return;
    std::string format = report.frameRateCode == 3 ? "PAL" : "NTSC";
    RunResult author = RunProgram({"dvdauthor", "-o", dir_ + "/dvd", "-t", out}, "/dev/null", {"VIDEO_FORMAT=" + format});
    EXPECT_EQ(author.exitCode, 0) << author.output;
    EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
    std::smatch fixed;
    ASSERT_TRUE(std::regex_search(author.output, fixed, std::regex("fixed (\\d+) VOBUs"))) << author.output;
    EXPECT_EQ(std::stoi(fixed[1]), gops) << author.output;
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, MuxKelpoTest, ::testing::ValuesIn(AllCases()), CaseName);
