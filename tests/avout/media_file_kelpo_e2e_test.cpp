// Kelpo's Matroska and MP4 outputs (--mkv, --mp4) on builder recordings,
// checked by independent readers: ffprobe counts the same video and audio
// frames as in the program stream of the same recording, FFmpeg decodes the
// file silently, mpv plays it to its end, the durations agree within a
// frame; mkvmerge / mkvextract and mediainfo read the chapters at the kept
// segments' starts (the VOB's chapter lines); frame-accurate cuts keep as
// many frames as in the VOB; the recording's NAME.txt becomes the metadata;
// failures leave no file behind.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/e2e/MuxProbe.h"

namespace kelpo_e2e {
namespace {

// Runs the program on generated recordings and checks the Matroska and MP4 files it writes with
// outside tools. The helpers turn what those tools print into frame counts, chapter starts in
// milliseconds or complaint text, and the tests compare these values. Where a program stream or
// VOB is the reference, it is written and measured first, from the same recording with the same
// options or cut list, and the loop over "mkv" and "mp4" then compares against it. A test keeps
// its outputs in its own TempDir, so the last tests can also check exactly which files remain.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The size test comes first because text.size() - tail.size() is unsigned and would wrap when the
// tail is longer than the text.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Resumes one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// REQUIRE_TOOLS wraps this in an ASSERT, which returns from the function it stands in, so the
// macro belongs directly in a test body before the first tool is run.
bool HaveTools()
{
    for (const char* tool : {"ffmpeg", "ffprobe", "mkvmerge", "mkvextract", "mediainfo", "mpv"})
        if (!OnPath(tool))
            return false;
    return true;
}

// A missing tool fails the test: install-deps.sh installs every one.
#define REQUIRE_TOOLS() ASSERT_TRUE(HaveTools()) << "ffmpeg, mkvtoolnix, mediainfo or mpv is missing (scripts/install-deps.sh)"

// The fields start at -1 so that a stream or duration that ffprobe didn't report can't be mistaken
// for a real count; error is filled only when ffprobe exits with a failure.
struct Counted {
    int64_t video = -1;
    int64_t audio = -1;
    double duration = -1;
    std::string error;
};

// Decoded frame counts of the first video and audio stream, and the file's
// duration.
Counted CountFrames(const std::string& path)
{
    Counted counted;
    RunResult run = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                "stream=codec_type,nb_read_frames:format=duration", "-of", "csv=p=0", path});
    if (run.exitCode != 0) {
        counted.error = run.output;
        return counted;
    }
    // The csv rows carry no section names, so their shape tells them apart: "video,600" and
    // "audio,800" are streams, while a single value such as "20.02" is the format's duration. The
    // "< 0" tests keep the first stream of each type and pass over later ones.
    for (const std::vector<std::string>& fields : CsvRows(run.output)) {
        if (fields.size() >= 2 && fields[0] == "video" && counted.video < 0)
            counted.video = std::atoll(fields[1].c_str());
        else if (fields.size() >= 2 && fields[0] == "audio" && counted.audio < 0)
            counted.audio = std::atoll(fields[1].c_str());
        else if (fields.size() == 1 && !fields[0].empty())
            counted.duration = std::atof(fields[0].c_str());
    }
    return counted;
}

// mpv's complaints playing the file as fast as it decodes, or "" when it
// played to the end without one.
std::string MpvErrors(const std::string& path)
{
    // The null outputs need neither a screen nor a sound device, and the untimed options drop the
    // wait for the clock. --no-config keeps the user's own mpv settings out of the result.
    RunResult run = RunProgram({"mpv", "--no-config", "--vo=null", "--ao=null", "--ao-null-untimed", "--untimed",
                                "--quiet", "--msg-level=all=error", path});
    // The exit code is put into the text so that a failure that prints nothing still yields a
    // non-empty string, which the callers' comparison with "" catches.
    if (run.exitCode != 0)
        return "mpv exited with " + std::to_string(run.exitCode) + ": " + run.output;
    return run.output;
}

// mkvextract's simple chapter list: the start of each chapter, ms.
std::vector<int64_t> MatroskaChapters(const std::string& path)
{
    std::vector<int64_t> starts;
    RunResult run = RunProgram({"mkvextract", path, "chapters", "--simple", "-"});
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The simple format has two lines for a chapter, such as CHAPTER01=00:01:00.000 and
        // CHAPTER01NAME=..., and only the first holds a time. ParseTime gives 90 kHz ticks, so one
        // minute is 5400000 ticks and dividing by 90 gives 60000 ms.
        const size_t equals = line.find('=');
        if (line.rfind("CHAPTER", 0) == 0 && equals != std::string::npos && line.find("NAME") == std::string::npos)
            starts.push_back(vexlin::ParseTime(line.substr(equals + 1).c_str()) / 90);
    }
    return starts;
}

// mkvmerge's chapter count (an independent Matroska parser).
int MatroskaChapterCount(const std::string& path)
{
    RunResult run = RunProgram({"mkvmerge", "-J", path});
    // Reads the first "num_entries" in the JSON; the 14 skipped characters are the key with its
    // quotes and colon, and atoi passes over the space that may follow. Without the key the count
    // is 0.
    const size_t at = run.output.find("\"num_entries\":");
    return at == std::string::npos ? 0 : std::atoi(run.output.c_str() + at + 14);
}

// mediainfo's chapter lists of an MP4, ms: one for each form it finds (the
// chapter text track and the chapter list box), each a Menu track whose
// "_HH_MM_SS_mmm" keys are the chapter starts.
std::vector<std::vector<int64_t>> Mp4ChapterLists(const std::string& path)
{
    RunResult run = RunProgram({"mediainfo", "--Output=JSON", path});
    std::vector<std::vector<int64_t>> lists;
    const std::string menu = "\"@type\": \"Menu\"";
    for (size_t at = run.output.find(menu); at != std::string::npos; at = run.output.find(menu, at + 1)) {
        // The next "@type" marks where the following track begins, which keeps its keys out of
        // this list. For the last track end is npos, and the inner loop then stops when find
        // returns npos, since npos < npos is false.
        const size_t end = run.output.find("\"@type\"", at + 1);
        std::vector<int64_t> starts;
        for (size_t key = run.output.find("\"_", at); key < end; key = run.output.find("\"_", key + 1)) {
            // Keys that begin with an underscore but don't hold four numbers are skipped.
            // "_00_01_00_000" gives ((0 * 60 + 1) * 60 + 0) * 1000 + 0 = 60000; %d reads decimal,
            // so a leading zero as in "08" does no harm.
            int h = 0, m = 0, s = 0, ms = 0;
            if (std::sscanf(run.output.c_str() + key, "\"_%d_%d_%d_%d\"", &h, &m, &s, &ms) == 4)
                starts.push_back(((h * 60 + m) * 60 + s) * 1000 + ms);
        }
        lists.push_back(starts);
    }
    return lists;
}

// Runs without a cut list, which is the empty third argument. The qualified kelpo_e2e::Kelpo() is
// the harness function that gives the program to run; unqualified, the name would find this
// three-argument function and not compile.
RunResult Kelpo(const std::vector<std::string>& options, const std::string& recording, const std::string& out)
{
    return RunKelpoWith({kelpo_e2e::Kelpo()}, options, "", recording, out);
}

// Directory iteration has no fixed order, so both lists are sorted before they are compared.
// Equality also catches surplus files, such as a leftover ".part", and an empty list demands an
// empty directory.
void ExpectFileNamesOnly(const std::string& directory, const std::vector<std::string>& names)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// One recording and the options to convert it with. damage is a plain function pointer, so the
// table's lambdas can't capture anything; it changes the build options before the recording is
// made.
struct Case {
    const char* name;
    Layout layout;
    AudioCoding coding;
    std::vector<std::string> options; // -a, -t #
    void (*damage)(BuildOptions&);
};

// Lets undamaged rows fill the damage field, which the test calls without a null check.
void Clean(BuildOptions&) {}

// The reference and the media files come from the same damaged recording with the same options, so
// a row checks that the outputs agree with each other, not how well the damage was repaired. The
// names become test names and must be unique, with letters, digits and underscores only.
const Case kCases[] = {
    {"standalone", Layout::kStandalone, AudioCoding::kLayerII, {}, Clean},
    {"standalone_uk", Layout::kStandaloneUk, AudioCoding::kLayerII, {}, Clean},
    {"dtivo_ac3", Layout::kDTivo, AudioCoding::kAc3, {}, Clean},
    {"series2", Layout::kSeries2, AudioCoding::kLayerII, {}, Clean},
    {"hd_ac3", Layout::kHd, AudioCoding::kAc3, {}, Clean},
    {"duplicate_chunk", Layout::kSeries2, AudioCoding::kLayerII, {}, [](BuildOptions& o) { o.duplicateChunks = {12}; }},
    {"chunk_moved", Layout::kSeries2, AudioCoding::kAc3, {}, [](BuildOptions& o) { o.outOfOrderChunks = {14}; }},
    {"audio_hole_patched", Layout::kStandalone, AudioCoding::kLayerII, {"-a"},
     [](BuildOptions& o) {
         o.audioHoleFrame = 150;
         o.audioHoleFrames = 20;
     }},
    {"pts_reset", Layout::kSeries2, AudioCoding::kLayerII, {},
     [](BuildOptions& o) {
         o.ptsResetAt = 300000;
         o.ptsResetBy = 200000;
     }},
    {"truncated_end", Layout::kDTivo, AudioCoding::kLayerII, {}, [](BuildOptions& o) { o.truncateTail = 70000; }},
    {"transcoded_to_ac3", Layout::kSeries2, AudioCoding::kLayerII, {"-t", "7"}, Clean},
    {"transcoded_to_44k", Layout::kStandalone, AudioCoding::kLayerII, {"-t", "2"}, Clean},
};

class MediaFiles : public ::testing::TestWithParam<Case> {};

TEST_P(MediaFiles, HoldTheFramesOfTheProgramStreamAndPlayToTheEnd)
{
    REQUIRE_TOOLS();
    const Case& c = GetParam();
    // The damage has to be applied between taking the defaults and calling Recording, which builds
    // from the finished options.
    BuildOptions options = DefaultOptions(c.layout, c.coding);
    c.damage(options);
    BuildReport report;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir(std::string("media_files_") + c.name);

    // "-m" is added to the row's own options, so patching or transcoding applies to the reference
    // as well; the result is show.mpg.
    std::vector<std::string> programOptions = c.options;
    programOptions.push_back("-m");
    RunResult program = Kelpo(programOptions, recording, dir / "show");
    ASSERT_EQ(program.exitCode, 0) << program.output;
    const Counted reference = CountFrames(dir / "show.mpg");
    // Without these checks, a reference that couldn't be read would hold -1 and equal the -1 of an
    // unreadable media file.
    ASSERT_GT(reference.video, 0) << reference.error;
    ASSERT_GT(reference.audio, 0) << reference.error;
    // Length of one frame in seconds: 1/25 = 0.04 for the UK layout, 1001/30000, about 0.0334, for
    // the others. It is the tolerance for the durations below.
    const double frame = c.layout == Layout::kStandaloneUk ? 0.04 : 1001.0 / 30000.0;

    // Both kinds use the base name "show"; the extension keeps them apart from each other and from
    // show.mpg.
    for (const char* kind : {"mkv", "mp4"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> mediaOptions = c.options;
        mediaOptions.push_back(std::string("--") + kind);
        RunResult media = Kelpo(mediaOptions, recording, dir / "show");
        ASSERT_EQ(media.exitCode, 0) << media.output;
        const std::string path = dir / (std::string("show.") + kind);
        const Counted counted = CountFrames(path);
        EXPECT_EQ(counted.video, reference.video) << counted.error;
        EXPECT_EQ(counted.audio, reference.audio) << counted.error;
        EXPECT_LE(std::fabs(counted.duration - reference.duration), frame)
            << counted.duration << " against " << reference.duration;
        EXPECT_EQ(FfmpegErrors(path), "");
        EXPECT_EQ(MpvErrors(path), "");
        // A finished output must not leave a ".part" file beside it.
        EXPECT_FALSE(fs::exists(path + ".part"));
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, MediaFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The VOB's chapter lines ("CHAP: " at each kept segment's start) on the
// output's time line: the multiplexers start both streams eight frames in,
// the media files at 0.
std::vector<int64_t> VobSegmentStarts(const std::string& chapterFile, int64_t frameTicks)
{
    // The list is seeded with 0 for the first segment, so the chapter file is expected to supply
    // only the later ones: two cuts give two CHAP lines and three starts.
    std::vector<int64_t> starts = {0};
    std::istringstream lines(ReadText(chapterFile));
    std::string line;
    // Eight frames are 24024 ticks at 3003 a frame and 28800 at 3600. A UK chapter at 928800 ticks
    // thus becomes (928800 - 28800) / 90 = 10000 ms. The division drops fractions of a
    // millisecond, which the comparison later allows for.
    while (std::getline(lines, line))
        if (line.rfind("CHAP: ", 0) == 0)
            starts.push_back((int64_t{vexlin::ParseTime(line.c_str() + 6)} - 8 * frameTicks) / 90);
    return starts;
}

// Declared ahead because ExpectMp4Chapters calls it before its definition.
void ExpectSameMilliseconds(const std::vector<int64_t>& found, const std::vector<int64_t>& expected);

// Both MP4 chapter forms as mediainfo reads them.
void ExpectMp4Chapters(const std::string& path, const std::vector<int64_t>& expected)
{
    // Exactly two lists are required, so losing either chapter form fails even when the other is
    // right. The ASSERT leaves only this helper; the calling test goes on.
    const std::vector<std::vector<int64_t>> lists = Mp4ChapterLists(path);
    ASSERT_EQ(lists.size(), 2u);
    for (const std::vector<int64_t>& list : lists)
        ExpectSameMilliseconds(list, expected);
}

// The sizes are asserted first because the loop indexes both lists by the same i. One millisecond
// of difference is allowed, as 90 kHz times rarely fall on whole milliseconds: 24024 ticks are
// 266.93 ms, which may come out as 266 or 267.
void ExpectSameMilliseconds(const std::vector<int64_t>& found, const std::vector<int64_t>& expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_LE(std::llabs(found[i] - expected[i]), 1) << "chapter " << i + 1;
}

// frameAccurate decides whether the cut lines carry the two extra fields.
struct CutRun {
    Layout layout;
    bool frameAccurate;
};

class MediaFileCuts : public ::testing::TestWithParam<CutRun> {};

// Two cuts (on GOP boundaries, or inside GOPs to the frame): the same frames
// as the VOB of the cut, a chapter at the start and at each segment after a
// cut, read by mkvextract/mkvmerge and by mediainfo.
TEST_P(MediaFileCuts, KeepTheFramesOfTheVobWithAChapterAtEachSegment)
{
    REQUIRE_TOOLS();
    const CutRun& c = GetParam();
    BuildOptions options = DefaultOptions(c.layout);
    BuildReport report;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    // Picture type 1 is an I-frame, where a GOP can be entered. The pointers refer into
    // report.video, so report must stay alive and unchanged while they are used.
    std::vector<const VideoFrame*> iFrames;
    for (const VideoFrame& frame : report.video)
        if (frame.pictureType == 1)
            iFrames.push_back(&frame);
    // The cuts below use indexes up to 9, so this also guards the access in at().
    ASSERT_GE(iFrames.size(), 12u);
    // Rounds a frame's time down to a whole millisecond, 90 ticks, before it is written as text:
    // 300300 becomes 300300 - 60 = 300240, which is 3336 ms.
    auto at = [&](size_t gop) { return iFrames[gop]->pts - iFrames[gop]->pts % 90; };
    const std::string fields = c.frameAccurate ? " 6 9" : "";
    // Each line is one cut, from its first time to its second. Removing I-frames 2 to 4 and 7 to
    // 9, counted from 0, leaves three segments: before, between and after the cuts.
    const std::string cuts = vexlin::FormatTime(at(2)) + " " + vexlin::FormatTime(at(4)) + fields + "\n" +
                             vexlin::FormatTime(at(7)) + " " + vexlin::FormatTime(at(9)) + fields + "\n";
    TempDir dir(std::string("media_file_cuts_") + LayoutName(c.layout) + (c.frameAccurate ? "_fa" : ""));
    WriteFile(dir / "show.cut", cuts);

    // The VOB run comes first because it yields both references: the frame counts from show.vob
    // and the segment starts from show.vob.chp.
    RunResult vob = RunKelpoWith({kelpo_e2e::Kelpo()}, {"-b"}, dir / "show.cut", recording, dir / "show");
    ASSERT_EQ(vob.exitCode, 0) << vob.output;
    const Counted reference = CountFrames(dir / "show.vob");
    // Frame length in 90 kHz ticks: 90000 / 25 = 3600 for the UK layout, 90000 * 1001 / 30000 =
    // 3003 otherwise.
    const int64_t frameTicks = c.layout == Layout::kStandaloneUk ? 3600 : 3003;
    const std::vector<int64_t> segments = VobSegmentStarts(dir / "show.vob.chp", frameTicks);
    // Confirms that the reference itself holds one start for each kept segment before the media
    // files are measured against it.
    ASSERT_EQ(segments.size(), 3u) << ReadText(dir / "show.vob.chp");

    for (const char* kind : {"mkv", "mp4"}) {
        SCOPED_TRACE(kind);
        RunResult media = RunKelpoWith({kelpo_e2e::Kelpo()}, {std::string("--") + kind}, dir / "show.cut", recording,
                                       dir / "show");
        ASSERT_EQ(media.exitCode, 0) << media.output;
        const std::string path = dir / (std::string("show.") + kind);
        const Counted counted = CountFrames(path);
        EXPECT_EQ(counted.video, reference.video);
        EXPECT_EQ(counted.audio, reference.audio);
        EXPECT_EQ(FfmpegErrors(path), "");
        EXPECT_EQ(MpvErrors(path), "");
        // Matroska chapters are checked by count and by time through two different programs; for
        // MP4 mediainfo supplies both.
        if (std::string(kind) == "mkv") {
            EXPECT_EQ(MatroskaChapterCount(path), 3);
            ExpectSameMilliseconds(MatroskaChapters(path), segments);
        } else {
            ExpectMp4Chapters(path, segments);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, MediaFileCuts,
                         ::testing::Values(CutRun{Layout::kSeries2, false}, CutRun{Layout::kStandaloneUk, false},
                                           CutRun{Layout::kSeries2, true}),
                         [](const ::testing::TestParamInfo<CutRun>& info) {
                             // GoogleTest doesn't accept a hyphen in a test name, hence the
                             // replacement for "standalone-uk". The suffix keeps the two kSeries2
                             // runs from sharing a name.
                             return std::string(LayoutName(info.param.layout)) == "standalone-uk"
                                        ? std::string("standalone_uk")
                                        : std::string(LayoutName(info.param.layout)) +
                                              (info.param.frameAccurate ? "_frame_accurate" : "");
                         });

// A chapter every minute of an 80-second recording: at 0 and at 1:00.
TEST(MediaFileChapters, EveryNMinutes)
{
    REQUIRE_TOOLS();
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    // Repeating the content four times makes the recording long enough to pass the one-minute mark
    // but not the second, so 0 and 60000 ms are the only multiples that fit.
    options.repeat = 4;
    BuildReport report;
    const std::string recording = Recording(options, &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("media_file_every");
    for (const char* kind : {"mkv", "mp4"}) {
        SCOPED_TRACE(kind);
        RunResult run = Kelpo({std::string("--") + kind, "--chapters-every=1"}, recording, dir / "show");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string path = dir / (std::string("show.") + kind);
        if (std::string(kind) == "mkv")
            ExpectSameMilliseconds(MatroskaChapters(path), {0, 60000});
        else
            ExpectMp4Chapters(path, {0, 60000});
    }
    // Without a media output the option is refused with exit code 1, and the message must open the
    // output. This run passes the value as a separate argument, the loop above after an equals
    // sign.
    RunResult alone = Kelpo({"--chapters-every", "1"}, recording, dir / "plain");
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_EQ(alone.output.rfind("ERROR: --chapters-every goes with --mkv or --mp4.\n", 0), 0u) << alone.output;
}

// NAME.txt beside NAME.ty, in the recording server's tag format.
TEST(MediaFileMetadata, TheSidecarBecomesTheFilesTags)
{
    REQUIRE_TOOLS();
    BuildReport report;
    const std::string built = Recording(DefaultOptions(Layout::kSeries2), &report);
    ASSERT_FALSE(built.empty());
    TempDir dir("media_file_tags");
    // The sidecar is looked up by the recording's name, so the recording is copied to where a
    // matching .txt can be written. The output is called "out" to show that its name plays no
    // part.
    fs::copy_file(built, dir / "Show-Pilot.ty");
    WriteFile(dir / "Show-Pilot.txt", "Title: Night Show\nEpisodeTitle: The Pilot\nDescription: Where it begins.\n"
                                      "Station: KSIM\nDate: 01/02\nDay: Sat\nYear: 1/2/27\nUnknown: ignored\n");
    RunResult mkv = Kelpo({"--mkv"}, dir / "Show-Pilot.ty", dir / "out");
    ASSERT_EQ(mkv.exitCode, 0) << mkv.output;
    RunResult tags = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1",
                                 dir / "out.mkv"});
    // The date parts are expected back in ISO order: 1/2/27 is January 2, 2027. Searching for each
    // line separately leaves the order of the tags and any further ones open.
    for (const char* line : {"TAG:title=Night Show", "TAG:SUBTITLE=The Pilot", "TAG:DESCRIPTION=Where it begins.",
                             "TAG:DISTRIBUTED_BY=KSIM", "TAG:DATE_RECORDED=2027-01-02"})
        EXPECT_NE(tags.output.find(line), std::string::npos) << line << "\n" << tags.output;

    RunResult mp4 = Kelpo({"--mp4"}, dir / "Show-Pilot.ty", dir / "out");
    ASSERT_EQ(mp4.exitCode, 0) << mp4.output;
    RunResult info = RunProgram({"mediainfo", dir / "out.mp4"});
    // In MP4 the show's title is the collection and the episode's title the track name. The runs
    // of spaces are mediainfo's column padding and belong to the compared text.
    for (const char* line : {"Collection                               : Night Show",
                             "Track name                               : The Pilot",
                             "Description                              : Where it begins.",
                             "TVNetworkName                            : KSIM",
                             "Recorded date                            : 2027-01-02", "ContentType                              : TV Show"})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;

    // A Latin-1 sidecar with a title cut inside a character: mkvmerge reads
    // the file to its end (it gives up at a tag that is no UTF-8).
    std::string title = "a";
    // The title is 1 + 700 * 2 = 1401 bytes. The single leading "a" puts the two bytes of each
    // character at an odd and the following even offset, so keeping any even number of bytes
    // splits a character.
    for (int i = 0; i < 700; ++i)
        title += "\xC3\xA9";
    // The lone byte E9 followed by "S" isn't valid UTF-8, so the file as a whole can't be read as
    // UTF-8.
    WriteFile(dir / "Show-Pilot.txt", "Title: " + title + "\nStation: K\xE9SIM\n");
    RunResult latin = Kelpo({"--mkv"}, dir / "Show-Pilot.ty", dir / "latin");
    ASSERT_EQ(latin.exitCode, 0) << latin.output;
    RunResult merge = RunProgram({"mkvmerge", "-J", dir / "latin.mkv"});
    EXPECT_NE(merge.output.find("\"warnings\": []"), std::string::npos) << merge.output;
    // An uncut recording without --chapters-every has a single chapter.
    EXPECT_EQ(MatroskaChapterCount(dir / "latin.mkv"), 1);
}

TEST(MediaFileOutput, IsNumberedPastAnExistingFileAndListedInTheUsage)
{
    BuildReport report;
    const std::string recording = Recording(DefaultOptions(Layout::kSeries2), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("media_file_numbered");
    WriteFile(dir / "show.mkv", "mine");
    RunResult run = Kelpo({"--mkv", "-l", "12"}, recording, dir / "show");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadText(dir / "show.mkv"), "mine");
    EXPECT_GT(fs::file_size(dir / "show-1.mkv"), 100000u);
    // Besides the untouched file and the numbered one nothing may remain, temporary files
    // included.
    ExpectFileNamesOnly(dir.path().string(), {"show.mkv", "show-1.mkv"});

    RunResult usage = RunProgram({kelpo_e2e::Kelpo(), "-h"});
    // Asking for the usage also exits with 1, so the text is what tells it from a failure.
    EXPECT_EQ(usage.exitCode, 1);
    for (const char* option : {"    --mkv  Write a Matroska file", "    --mp4  Write an MP4 file", "--chapters-every=#"})
        EXPECT_NE(usage.output.find(option), std::string::npos) << option;
    // Only one output form may be chosen in a run. The first element spells out its type because
    // the range's element type is deduced from it; a bare inner brace list has none.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"--mkv", "--mp4"}, {"--mp4", "-b"}}) {
        RunResult both = Kelpo(refused, recording, dir / "x");
        EXPECT_EQ(both.exitCode, 1);
        EXPECT_EQ(both.output.find("ERROR: "), 0u) << both.output;
        EXPECT_FALSE(fs::exists(dir / "x.mkv") || fs::exists(dir / "x.mp4") || fs::exists(dir / "x.vob"));
    }
}

// The other outputs' messages and exit codes, and no file left that a
// player would take for the whole recording.
TEST(MediaFileFailures, SayWhatTheOtherOutputsSayAndLeaveNoFile)
{
    BuildReport report;
    const std::string recording = Recording(DefaultOptions(Layout::kSeries2), &report);
    ASSERT_FALSE(recording.empty());
    TempDir dir("media_file_failures");
    for (const char* kind : {"mkv", "mp4"}) {
        SCOPED_TRACE(kind);
        const std::string option = std::string("--") + kind;
        // The directory "missing" is never created, so opening the output fails whatever rights
        // the user has.
        const std::string base = dir / "missing/out";
        RunResult unopened = Kelpo({option}, recording, base);
        EXPECT_EQ(unopened.exitCode, 1);
        // The end of the output is compared byte for byte, spelling included. EndsWith leaves room
        // for other messages printed before it.
        EXPECT_TRUE(EndsWith(unopened.output, "Failed to open file " + base + "." + kind +
                                                  ": No such file or directory\nCannout open the output file(s): " +
                                                  base + "\n"))
            << unopened.output;

        // 512 KiB: the writes past it fail.
        RunResult full = RunProgram({"sh", "-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"",
                                     kelpo_e2e::Kelpo(), option, recording, dir / "full", "x"});
        // The shell ignores XFSZ and exec passes that on to the program, so a write beyond the
        // limit returns "File too large" instead of ending the process by a signal. That is why a
        // normal exit code of 1 can be expected.
        EXPECT_EQ(full.exitCode, 1) << full.output;
        EXPECT_NE(full.output.find("Error writing " + dir / "full." + kind + ": File too large\n"), std::string::npos)
            << full.output;
        // A full disk or limit would make later writes fail as well; the error must still be
        // reported only once.
        EXPECT_EQ(Count(full.output, "Error writing"), 1u) << full.output;
    }
    BuildReport noIReport;
    const std::string noIFrames = RecordingWithoutIFrames(DefaultOptions(Layout::kSeries2), &noIReport);
    ASSERT_FALSE(noIFrames.empty());
    for (const char* kind : {"mkv", "mp4"}) {
        RunResult none = Kelpo({std::string("--") + kind}, noIFrames, dir / "none");
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_NE(none.output.find("No video frame was written: the recording holds no I-frame to start the video "
                                   "with.\n"),
                  std::string::npos)
            << none.output;
    }
    // Checked after all runs, so one look covers the outputs that couldn't be opened, those cut
    // short by the size limit and those without a video frame.
    ExpectFileNamesOnly(dir.path().string(), {});
}

} // namespace
} // namespace kelpo_e2e
