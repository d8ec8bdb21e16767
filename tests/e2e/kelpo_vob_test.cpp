// Kelpo reading MPEG program streams: VOBs and MPEG files written by our own
// multiplexer in every mode, by FFmpeg (DVD, SVCD, plain VOB with AC-3) and
// by mjpegtools' mplex come back out as the elementary streams they carry;
// re-multiplexed they satisfy FFmpeg and dvdauthor; a key file made from a
// VOB finds every GOP again; cutting a VOB cuts what cutting its TyStream
// cuts; damaged and foreign inputs end with a message and an exit code that
// says whether anything was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"
#include "tests/writers/KeyFileParse.h"

namespace {

using namespace kelpo_e2e;
using Bytes = std::vector<uint8_t>;
using vexlin::kAc3;
using vexlin::kLayerII;

constexpr uint32_t kVobOffset = 9000000; // added to every stamp of a program stream

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool HaveTools()
{
    for (const char* tool : {"ffmpeg", "ffprobe", "dvdauthor", "mplex"})
        if (!OnPath(tool))
            return false;
    return true;
}

// The first video stamp of a program stream and the stamps of its audio
// packets, in file order, as ffprobe reads them.
struct Probe {
    int64_t firstVideo = -1;
    std::vector<int64_t> audio;
};

Probe ProbePackets(const std::string& path)
{
    RunResult run = RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts", "-of", "csv=p=0",
                                path});
    Probe probe;
    for (const auto& row : CsvRows(run.output)) {
        if (row.size() < 2)
            continue;
        bool stamped = row[1] != "N/A";
        if (row[0] == "video" && probe.firstVideo < 0 && stamped)
            probe.firstVideo = std::stoll(row[1]);
        else if (row[0] == "audio")
            probe.audio.push_back(stamped ? std::stoll(row[1]) : -1); // -1: a frame inside a packet
    }
    return probe;
}

// The source audio from the first frame at or after the first video stamp.
Bytes ExpectedAudio(const std::string& sourcePath, const Probe& probe)
{
    AudioSource source;
    std::string error;
    EXPECT_TRUE(LoadAudioSource(sourcePath, &source, &error)) << error;
    // A frame without a stamp of its own follows the one before it.
    std::vector<int64_t> stamps = probe.audio;
    const int64_t frameTicks = source.sampleRate ? 90000LL * source.samplesPerFrame / source.sampleRate : 0;
    for (size_t i = 1; i < stamps.size(); ++i)
        if (stamps[i] < 0 && stamps[i - 1] >= 0)
            stamps[i] = stamps[i - 1] + frameTicks;
    size_t first = 0;
    while (first < stamps.size() && stamps[first] < probe.firstVideo)
        ++first;
    Bytes bytes;
    for (size_t i = first; i < source.frames.size() && i < probe.audio.size(); ++i)
        bytes.insert(bytes.end(), source.frames[i].bytes.begin(), source.frames[i].bytes.end());
    return bytes;
}

// The elementary streams Kelpo writes for an input.
struct Streams {
    RunResult run;
    Bytes video, audio;
};

Streams Demultiplex(const TempDir& dir, const std::string& input, const std::string& name,
                    const std::string& stdinPath = "")
{
    Streams out;
    out.run = stdinPath.empty() ? RunProgram({Kelpo(), input, dir / name, "unused"})
                                : RunProgram({Kelpo(), "-", dir / name, "unused"}, stdinPath);
    out.video = ReadBytes(dir / (name + ".m2v"));
    out.audio = ReadBytes(dir / (name + ".m2a"));
    return out;
}

int GopCount(const Bytes& video)
{
    VideoSource source;
    std::string error;
    if (!ParseVideoSource(video, &source, &error))
        return -1;
    return source.gopCount;
}

// Re-multiplexed as a DVD VOB: FFmpeg decodes it without a word and
// dvdauthor takes it with one VOBU per GOP.
void CheckDvdRemux(const TempDir& dir, const std::string& input, const std::string& name, int gops, bool pal)
{
    RunResult run = RunProgram({Kelpo(), "-b", input, dir / name, "unused"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string vob = dir / (name + ".vob");
    EXPECT_EQ(FfmpegErrors(vob), "");
    RunResult author = RunProgram({"dvdauthor", "-o", dir / (name + "_dvd"), "-t", vob}, "/dev/null",
                                  {std::string("VIDEO_FORMAT=") + (pal ? "PAL" : "NTSC")});
    EXPECT_EQ(author.exitCode, 0) << author.output;
    EXPECT_EQ(author.output.find("ERR:"), std::string::npos) << author.output;
    std::smatch fixed;
    ASSERT_TRUE(std::regex_search(author.output, fixed, std::regex("fixed (\\d+) VOBUs"))) << author.output;
    EXPECT_EQ(std::stoi(fixed[1]), gops) << author.output;
}

// A VOB of the NTSC clip and the AC-3 tone as FFmpeg writes it from the
// elementary streams (stamps on the B pictures only).
void MakeFfmpegVob(const std::string& path)
{
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", ClipPath("ntsc.m2v"), "-i", ClipPath("tone48.ac3"),
                          "-c", "copy", "-f", "vob", path})
                  .exitCode,
              0);
}

// An 8-second Series2 builder recording made into a VOB by our own
// multiplexer: DIR/show.vob, or "" when that failed.
std::string SeriesVob(const TempDir& dir)
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.seconds = 8;
    std::string recording = Recording(options, nullptr);
    if (recording.empty() || RunProgram({Kelpo(), "-b", recording, dir / "show", "unused"}).exitCode != 0)
        return "";
    return dir / "show.vob";
}

class KelpoVob : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTools())
            GTEST_SKIP() << "ffmpeg, ffprobe, dvdauthor or mplex is not installed (scripts/install-deps.sh)";
    }
};

// Every mode of our own multiplexer: the program stream gives back the
// elementary streams the TyStream gives, and re-multiplexes as a DVD VOB.
TEST_F(KelpoVob, OwnMultiplexerEveryMode)
{
    struct Mode {
        std::vector<std::string> options;
        const char* extension;
        AudioCoding coding;
    };
    const std::vector<Mode> modes = {
        {{"-m"}, "mpg", kLayerII},       {{"-m", "-d"}, "mpg", kLayerII}, {{"-b"}, "vob", kLayerII},
        {{"-b", "-d"}, "vob", kLayerII}, {{"-w", "-m"}, "mpg", kLayerII},     {{"-w", "-b"}, "vob", kLayerII},
        {{"-p"}, "mpg", kLayerII},       {{"-b"}, "vob", kAc3},
    };
    TempDir dir("kelpo_vob_own");
    for (AudioCoding coding : {kLayerII, kAc3}) {
        BuildOptions options = DefaultOptions(Layout::kSeries2, coding);
        options.seconds = 8;
        std::string recording = Recording(options, nullptr);
        ASSERT_FALSE(recording.empty());
        std::string reference = coding == kAc3 ? "ty_ac3" : "ty";
        Streams ty = Demultiplex(dir, recording, reference);
        ASSERT_EQ(ty.run.exitCode, 0) << ty.run.output;
        ASSERT_FALSE(ty.video.empty());
        for (size_t m = 0; m < modes.size(); ++m) {
            const Mode& mode = modes[m];
            if (mode.coding != coding)
                continue;
            std::string name = "mux" + std::to_string(m);
            RunResult mux = RunKelpoWith({Kelpo()}, mode.options, "", recording, dir / name);
            ASSERT_EQ(mux.exitCode, 0) << mux.output;
            std::string file = dir / (name + "." + mode.extension);
            ASSERT_TRUE(fs::exists(file)) << file;
            SCOPED_TRACE(mode.options.front() + (mode.options.size() > 1 ? " " + mode.options[1] : std::string()));
            Streams back = Demultiplex(dir, file, name + "_es");
            EXPECT_EQ(back.run.exitCode, 0) << back.run.output;
            EXPECT_NE(back.run.output.find("Detected Tivo Type: VOB/MPEG File\n"), std::string::npos);
            EXPECT_TRUE(back.video == ty.video) << back.video.size() << " " << ty.video.size();
            // The new-format multiplexer keeps the audio's lead over the
            // video: audio before the first video stamp is left out.
            Bytes audio = ExpectedAudio(dir / (reference + ".m2a"), ProbePackets(file));
            EXPECT_TRUE(back.audio == audio) << back.audio.size() << " " << audio.size();
            if (mode.options.front() != "-w") {
                EXPECT_TRUE(back.audio == ty.audio);
            }
            CheckDvdRemux(dir, file, name + "_again", GopCount(back.video), false);
        }
    }
}

// Program streams of other multiplexers, each with the streams it was made
// from: the video from its first I-frame and the audio from the first frame
// at or after the first video stamp come back byte for byte, and the
// re-multiplexed file satisfies FFmpeg and dvdauthor.
TEST_F(KelpoVob, OtherMultiplexers)
{
    TempDir dir("kelpo_vob_other");
    const std::string ntsc = ClipPath("ntsc.m2v"), pal = ClipPath("pal.m2v");
    const std::string ac3 = ClipPath("tone48.ac3"), mp2 = ClipPath("tone48.mp2");
    struct Case {
        const char* name;
        std::vector<std::string> make; // the command; the output path follows
        std::string video, audio;
        bool pal, svcd;
    };
    // SVCD audio: Layer II at 44.1 kHz, whose frames differ in the padding bit.
    std::string mp2At44k = dir / "tone44.mp2";
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=f=1000:r=44100:d=20",
                          "-ac", "2", "-c:a", "mp2", "-b:a", "224k", mp2At44k})
                  .exitCode,
              0);
    const std::vector<Case> cases = {
        {"ntsc_dvd", {"ffmpeg", "-nostdin", "-v", "error", "-i", ntsc, "-i", ac3, "-target", "ntsc-dvd", "-c", "copy"},
         ntsc, ac3, false, false},
        {"pal_dvd", {"ffmpeg", "-nostdin", "-v", "error", "-i", pal, "-i", mp2, "-target", "pal-dvd", "-c", "copy"},
         pal, mp2, true, false},
        {"vob_ac3", {"ffmpeg", "-nostdin", "-v", "error", "-i", ntsc, "-i", ac3, "-c", "copy", "-f", "vob"}, ntsc, ac3,
         false, false},
        {"mplex", {"mplex", "-v", "0", "-f", "8", "-o"}, ntsc, mp2, false, false},
        {"svcd", {"ffmpeg", "-nostdin", "-v", "error", "-i", ntsc, "-i", mp2At44k, "-target", "ntsc-svcd", "-c", "copy"},
         ntsc, mp2At44k, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir / (std::string(c.name) + ".mpg");
        std::vector<std::string> make = c.make;
        if (std::string(c.name) == "mplex") {
            make.insert(make.end(), {file, c.video, c.audio});
        } else {
            make.push_back(file);
        }
        RunResult made = RunProgram(make);
        ASSERT_EQ(made.exitCode, 0) << made.output;

        Streams back = Demultiplex(dir, file, c.name);
        ASSERT_EQ(back.run.exitCode, 0) << back.run.output;
        Bytes source = ReadBytes(c.video);
        if (std::string(c.name) == "mplex") {
            // mplex leaves the last picture out: the video is what it carried,
            // as FFmpeg reads it, and the source up to there.
            std::string carried = dir / "mplex_carried.m2v";
            ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v", "-c", "copy", "-f",
                                  "mpeg2video", carried})
                          .exitCode,
                      0);
            EXPECT_TRUE(back.video == ReadBytes(carried));
            ASSERT_LE(back.video.size(), source.size());
            EXPECT_GT(back.video.size(), source.size() - 100000);
            EXPECT_TRUE(std::equal(back.video.begin(), back.video.end(), source.begin()));
        } else {
            EXPECT_TRUE(back.video == source) << back.video.size() << " " << source.size();
        }
        Bytes audio = ExpectedAudio(c.audio, ProbePackets(file));
        ASSERT_FALSE(audio.empty());
        EXPECT_TRUE(back.audio == audio) << back.audio.size() << " " << audio.size();

        if (c.svcd) {
            RunResult svcd = RunProgram({Kelpo(), "-m", "-d", file, dir / "svcd_again", "unused"});
            ASSERT_EQ(svcd.exitCode, 0) << svcd.output;
            EXPECT_EQ(FfmpegErrors(dir / "svcd_again.mpg"), "");
            Streams again = Demultiplex(dir, dir / "svcd_again.mpg", "svcd_again_es");
            EXPECT_TRUE(again.video == back.video);
            EXPECT_TRUE(again.audio == back.audio);
        } else {
            CheckDvdRemux(dir, file, std::string(c.name) + "_again", GopCount(back.video), c.pal);
        }
    }
}

// Standard input: the kind is told by the first four bytes there too.
TEST_F(KelpoVob, StandardInput)
{
    TempDir dir("kelpo_vob_stdin");
    std::string file = dir / "in.vob";
    MakeFfmpegVob(file);
    Streams fromFile = Demultiplex(dir, file, "file");
    Streams fromPipe = Demultiplex(dir, "", "pipe", file);
    ASSERT_EQ(fromPipe.run.exitCode, 0) << fromPipe.run.output;
    EXPECT_FALSE(fromFile.video.empty());
    EXPECT_TRUE(fromPipe.video == fromFile.video);
    EXPECT_TRUE(fromPipe.audio == fromFile.audio);
}

// The video elementary stream of the packs from `offset` on, as a reader
// that seeks to a key file position collects it.
Bytes VideoFrom(const Bytes& file, size_t offset, size_t enough)
{
    Bytes video;
    size_t at = offset;
    auto packAt = [&](size_t p) {
        return p + 14 <= file.size() && file[p] == 0 && file[p + 1] == 0 && file[p + 2] == 1 && file[p + 3] == 0xBA &&
               (file[p + 4] & 0xC0) == 0x40;
    };
    while (at + 4 <= file.size() && !packAt(at))
        ++at;
    while (at + 14 <= file.size() && video.size() < enough) {
        size_t next = at + 14;
        while (next + 4 <= file.size() && !packAt(next))
            ++next;
        if (next + 4 > file.size())
            next = file.size();
        size_t p = at + 14;
        while (p + 9 <= next) {
            if (file[p] == 0 && file[p + 1] == 0 && file[p + 2] == 1 && file[p + 3] >= 0xBD) {
                size_t end = p + 6 + (size_t{file[p + 4]} << 8 | file[p + 5]);
                if (file[p + 3] == 0xE0) {
                    size_t payload = p + 9 + file[p + 8];
                    video.insert(video.end(), file.begin() + static_cast<long>(payload),
                                 file.begin() + static_cast<long>(std::min(end, next)));
                }
                p = end;
            } else {
                ++p;
            }
        }
        at = next;
    }
    return video;
}

// A key file made from a VOB: its kind record says "VOB", there is a frame
// record per GOP, and from each recorded position the packs begin with that
// GOP's I-frame.
TEST_F(KelpoVob, KeyFileFindsEveryGop)
{
    TempDir dir("kelpo_vob_keys");
    const std::string vob = SeriesVob(dir);
    ASSERT_FALSE(vob.empty());
    RunResult run = RunProgram({Kelpo(), "-k", vob, dir / "show", "unused"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    KeyFile keys = ReadKeyFile(dir / "show.key");
    ASSERT_TRUE(keys.readable && keys.magic);
    ASSERT_GE(keys.records.size(), 3u);
    const KeyRecord& kind = keys.records.back();
    EXPECT_EQ(kind.tag, -3);
    EXPECT_EQ(std::string(kind.payload.begin(), kind.payload.end()), std::string("VOB", 4));

    Bytes file = ReadBytes(vob);
    Streams es = Demultiplex(dir, vob, "show_es");
    int frames = 0;
    for (const KeyRecord& record : keys.records) {
        if (record.tag < 0)
            continue;
        ++frames;
        SCOPED_TRACE("key frame " + std::to_string(frames));
        ASSERT_GE(record.position, 0);
        ASSERT_LT(static_cast<size_t>(record.position), file.size());
        Bytes video = VideoFrom(file, static_cast<size_t>(record.position), record.payload.size() + 64);
        // The packs there start with the frame's headers, then its picture.
        size_t picture = 0;
        while (picture + 4 <= video.size() &&
               !(video[picture] == 0 && video[picture + 1] == 0 && video[picture + 2] == 1 && video[picture + 3] == 0))
            ++picture;
        ASSERT_LT(picture, 200u);
        ASSERT_GE(video.size(), picture + record.payload.size());
        EXPECT_TRUE(std::equal(record.payload.begin(), record.payload.end(), video.begin() + static_cast<long>(picture)));
        EXPECT_EQ(record.vertical, 480);
        EXPECT_EQ(record.horizontal, 720);
    }
    EXPECT_EQ(frames, GopCount(es.video));
}

// A key file made from a VOB whose video PES headers carry no stamps, in
// the whole file or in its first part (more frames than wait for a stamp):
// an I-frame no neighbour can give a stamp is left out with a message, the
// others keep the records of the clean VOB, and no frame record carries the
// tag of a bad-chunk, path or kind record.
TEST_F(KelpoVob, KeyFileLeavesOutFramesWithoutStamps)
{
    TempDir dir("kelpo_vob_keys_unstamped");
    const std::string vobPath = SeriesVob(dir);
    ASSERT_FALSE(vobPath.empty());
    const Bytes vob = ReadBytes(vobPath);
    ASSERT_EQ(RunProgram({Kelpo(), "-k", vobPath, dir / "clean", "unused"}).exitCode, 0);
    KeyFile clean = ReadKeyFile(dir / "clean.key");
    ASSERT_TRUE(clean.readable && clean.magic);

    for (double share : {1.0, 0.6}) {
        SCOPED_TRACE(share);
        Bytes damaged = vob; // PTS_DTS_flags cleared in the video PES headers
        const size_t limit = static_cast<size_t>(static_cast<double>(vob.size()) * share);
        for (size_t at = 0; at + 8 < limit; ++at)
            if (damaged[at] == 0 && damaged[at + 1] == 0 && damaged[at + 2] == 1 && damaged[at + 3] == 0xE0)
                damaged[at + 7] &= 0x3F;
        std::string input = dir / "unstamped.vob";
        WriteBytes(input, damaged);
        std::string name = share < 1 ? "part" : "whole";
        RunResult run = RunProgram({Kelpo(), "-k", input, dir / name, "unused"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("has no time stamp, and no frame near it has one to count from: it is left out of "
                                  "the index.\n"),
                  std::string::npos)
            << run.output;
        KeyFile keys = ReadKeyFile(dir / (name + ".key"));
        ASSERT_TRUE(keys.readable);
        size_t frames = 0;
        for (const KeyRecord& record : keys.records) {
            if (record.tag >= 0 || record.tag < -3) {
                ++frames;
                // The I-frames kept are recorded as the clean VOB's are.
                auto same = std::find_if(clean.records.begin(), clean.records.end(), [&](const KeyRecord& c) {
                    return c.tag == record.tag && c.position == record.position && c.payload == record.payload;
                });
                EXPECT_NE(same, clean.records.end()) << record.tag;
            }
        }
        // The VOB has no bad chunk: after the frame records come the path
        // and the kind, and nothing tagged -1.
        ASSERT_EQ(keys.records.size(), frames + 2);
        EXPECT_EQ(keys.records[frames].tag, -2);
        EXPECT_EQ(keys.records[frames + 1].tag, -3);
        if (share < 1)
            EXPECT_GT(frames, 0u);
        else
            EXPECT_EQ(frames, 0u);
    }
}

// Cutting a VOB from the I-frame of one GOP to the I-frame of a later one
// keeps the same pictures as cutting the TyStream it was made from.
TEST_F(KelpoVob, CutLikeTheTyStream)
{
    TempDir dir("kelpo_vob_cut");
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    BuildReport report;
    std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    ASSERT_EQ(RunProgram({Kelpo(), "-b", recording, dir / "show", "unused"}).exitCode, 0);
    std::string vob = dir / "show.vob";
    ASSERT_EQ(RunProgram({Kelpo(), "-k", recording, dir / "ty", "unused"}).exitCode, 0);
    ASSERT_EQ(RunProgram({Kelpo(), "-k", vob, dir / "vob", "unused"}).exitCode, 0);
    auto keyStamps = [](const std::string& path) {
        std::vector<uint32_t> stamps;
        for (const KeyRecord& record : ReadKeyFile(path).records)
            if (record.tag >= 0 || record.tag < -3)
                stamps.push_back(static_cast<uint32_t>(record.tag));
        return stamps;
    };
    std::vector<uint32_t> tyKeys = keyStamps(dir / "ty.key"), vobKeys = keyStamps(dir / "vob.key");
    ASSERT_EQ(tyKeys.size(), vobKeys.size());
    ASSERT_GE(tyKeys.size(), 12u);
    // The VOB's clock: the multiplexer starts it eight frames before the
    // first picture, the reader adds its 100 seconds.
    EXPECT_EQ(vobKeys[0], 8 * report.frameTicks + kVobOffset);
    auto writeCuts = [&](const std::string& path, const std::vector<uint32_t>& keys) {
        std::ofstream cut(path);
        for (auto [from, to] : {std::pair{2, 5}, std::pair{8, 10}})
            cut << vexlin::FormatTime(keys[from]) << " " << vexlin::FormatTime(keys[to]) << "\n";
    };
    writeCuts(dir / "ty.cut", tyKeys);
    writeCuts(dir / "vob.cut", vobKeys);
    RunResult tyCut = RunProgram({Kelpo(), "-c", dir / "ty.cut", recording, dir / "ty_cut", "unused"});
    ASSERT_EQ(tyCut.exitCode, 0) << tyCut.output;
    RunResult vobCut = RunProgram({Kelpo(), "-c", dir / "vob.cut", vob, dir / "vob_cut", "unused"});
    ASSERT_EQ(vobCut.exitCode, 0) << vobCut.output;
    for (const char* segment : {"", "-1", "-2"}) {
        SCOPED_TRACE(std::string("segment ") + segment);
        Bytes tyVideo = ReadBytes(dir / (std::string("ty_cut") + segment + ".m2v"));
        Bytes vobVideo = ReadBytes(dir / (std::string("vob_cut") + segment + ".m2v"));
        ASSERT_FALSE(tyVideo.empty());
        EXPECT_TRUE(vobVideo == tyVideo) << vobVideo.size() << " " << tyVideo.size();
        // The multiplexer gives the audio its own time origin: the audio cut
        // may fall a frame apart.
        int64_t tyAudio = static_cast<int64_t>(ReadBytes(dir / (std::string("ty_cut") + segment + ".m2a")).size());
        int64_t vobAudio = static_cast<int64_t>(ReadBytes(dir / (std::string("vob_cut") + segment + ".m2a")).size());
        EXPECT_LE(std::llabs(tyAudio - vobAudio), 2 * 576);
    }
    EXPECT_FALSE(fs::exists(dir / "vob_cut-3.m2v"));
}

// A VOB whose first pack header is damaged is still read as a program
// stream, from a file and from a pipe, whether the damaged bytes name
// nothing or look like a TyStream's record count: the first pack (the
// navigation pack) is lost, every picture and audio frame is kept.
TEST_F(KelpoVob, DamagedFirstPackHeader)
{
    TempDir dir("kelpo_vob_first_pack");
    const std::string vob = SeriesVob(dir);
    ASSERT_FALSE(vob.empty());
    Streams clean = Demultiplex(dir, vob, "clean");
    ASSERT_EQ(clean.run.exitCode, 0) << clean.run.output;
    ASSERT_FALSE(clean.video.empty());

    struct Case {
        const char* name;
        size_t at;
        uint8_t value;
    } cases[] = {{"code_byte", 3, 0xBB}, {"prefix_as_record_count", 1, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = ReadBytes(vob);
        damaged[c.at] = c.value;
        std::string input = dir / (std::string(c.name) + ".vob");
        WriteBytes(input, damaged);
        Streams fromFile = Demultiplex(dir, input, std::string(c.name) + "_file");
        Streams fromPipe = Demultiplex(dir, "", std::string(c.name) + "_pipe", input);
        for (const Streams* out : {&fromFile, &fromPipe}) {
            EXPECT_EQ(out->run.exitCode, 0) << out->run.output;
            EXPECT_NE(out->run.output.find("The input does not start with a pack header; program stream packs follow "
                                           "from byte 2048: reading it as a program stream.\n"),
                      std::string::npos)
                << out->run.output;
            EXPECT_TRUE(out->video == clean.video) << out->video.size() << " " << clean.video.size();
            EXPECT_TRUE(out->audio == clean.audio) << out->audio.size() << " " << clean.audio.size();
        }
    }
}

// Damaged and foreign inputs: no crash (the sanitizer build runs this too),
// a message, and exit code 0 exactly when video was written.
TEST_F(KelpoVob, BadInput)
{
    TempDir dir("kelpo_vob_bad");
    std::string good = dir / "good.vob";
    MakeFfmpegVob(good);
    Bytes vob = ReadBytes(good);
    Streams clean = Demultiplex(dir, good, "clean");
    ASSERT_FALSE(clean.video.empty());
    std::mt19937 random(13);
    auto noise = [&](size_t n) {
        Bytes bytes(n);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(random());
        return bytes;
    };

    struct Case {
        const char* name;
        Bytes input;
        bool written;
        const char* message;
    };
    std::vector<Case> cases;
    {
        // Junk in front that itself starts like a pack.
        Bytes junk = noise(5000);
        junk.insert(junk.begin(), {0, 0, 1, 0xBA});
        junk.insert(junk.end(), vob.begin(), vob.end());
        cases.push_back({"junk_before_first_pack", junk, true, ""});
    }
    cases.push_back({"truncated_last_pack", Bytes(vob.begin(), vob.end() - 1000), true, ""});
    {
        Bytes zeros = vob;
        std::fill(zeros.begin() + 20 * 131072, zeros.begin() + 21 * 131072, 0);
        cases.push_back({"block_of_zeros", zeros, true, "Skipping a block of zero bytes at offset 2621440.\n"});
    }
    {
        // Enough of the recording for audio and video to be written.
        Bytes start(vob.begin(), vob.begin() + 3000000);
        Bytes rest = noise(2 << 20);
        start.insert(start.end(), rest.begin(), rest.end());
        cases.push_back({"random_after_a_valid_start", start, true, ""});
    }
    std::string audioOnly = dir / "audio_only.vob";
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", ClipPath("tone48.ac3"), "-c", "copy", "-f", "vob",
                          audioOnly})
                  .exitCode,
              0);
    cases.push_back({"no_video", ReadBytes(audioOnly), false,
                     "No video frame was written: the recording holds no I-frame to start the video with.\n"});
    std::string mpeg1 = dir / "mpeg1.mpg";
    ASSERT_EQ(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=352x240:d=2", "-f",
                          "lavfi", "-i", "sine=d=2", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg", mpeg1})
                  .exitCode,
              0);
    cases.push_back({"mpeg1_system_stream", ReadBytes(mpeg1), false,
                     "ERROR: This is an MPEG-1 system stream, not an MPEG-2 program stream: it cannot be read.\n"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = dir / (std::string(c.name) + ".vob");
        WriteBytes(input, c.input);
        Streams out = Demultiplex(dir, input, c.name);
        EXPECT_GE(out.run.exitCode, 0) << out.run.output; // no signal
        EXPECT_EQ(out.run.exitCode == 0, !out.video.empty()) << out.run.output;
        EXPECT_EQ(!out.video.empty(), c.written) << out.run.output;
        if (*c.message) {
            EXPECT_NE(out.run.output.find(c.message), std::string::npos) << out.run.output;
        }
        if (std::string(c.name) == "junk_before_first_pack") {
            EXPECT_TRUE(out.video == clean.video);
            EXPECT_TRUE(out.audio == clean.audio);
        }
        if (std::string(c.name) == "truncated_last_pack") {
            ASSERT_LE(out.video.size(), clean.video.size());
            EXPECT_GT(out.video.size(), clean.video.size() - 2048);
            EXPECT_TRUE(std::equal(out.video.begin(), out.video.end(), clean.video.begin()));
        }
    }
}

} // namespace
