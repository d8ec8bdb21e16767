// kelpo --report on builder recordings: the figures of the report equal the
// damage the builder put in, its frame counts equal what ffprobe counts in
// the outputs (elementary streams and program stream alike), its segments
// follow the cut list; and the report of a run that failed, of paths of any
// bytes, and of a report path that cannot be written.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/TimeText.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/e2e/ReportReading.h"

namespace kelpo_e2e {
namespace {

// Runs the converter as a child process on generated recordings, reads back the report it leaves,
// and holds the values against sources outside the converter: the builder's own account of what it
// wrote, the frames ffprobe counts, and the sizes of the output files. The damage cases form a
// table of paired functions, one that alters the build options and one that derives the expected
// figures from those altered options, and a single parameterized test takes a case through the
// elementary stream writer and then the multiplexer. The remaining tests cover cuts, media files,
// sync offsets, failed runs, odd file names and refused report paths. Outputs go into a temporary
// directory per test, so cases share no files there. The fixture's setup comes before the test
// bodies and skips them when a tool is absent.
class KelpoReport : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp at the first tool not found, and GoogleTest then leaves out
    // the test body. The parameterized fixture inherits this, so the damage cases are skipped the
    // same way.
    void SetUp() override
    {
        for (const char* tool : {"ffprobe", "python3"})
            if (!OnPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    }
};

// Six seconds keep the many conversions quick. The damage positions in kDamageCases have to fall
// inside this length: the time stamp reset at 3 s does, but a much shorter recording would end
// before it.
BuildOptions Short()
{
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.seconds = 6;
    return options;
}

// The figures a case expects; every one not named is 0.
struct Figures {
    // The zero defaults are part of the check: a case sets only what its damage changes, and the
    // test still compares the other figures, so damage counted under a wrong heading fails too.
    long long bad = 0, duplicate = 0, outOfOrder = 0, reordered = 0, skipped = 0, tailBytes = 0;
    long long holesFilled = 0, silentFramesFilled = 0, videoResets = 0, audioResets = 0;
};

// One row of the table. The name also becomes part of the temporary directory's name and the
// GoogleTest case name, so it must be unique and made of letters, digits and underscores.
struct DamageCase {
    const char* name;
    std::function<void(BuildOptions&)> damage;
    std::vector<std::string> kelpoOptions;
    // Called with the options after the damage function has changed them, so counts can be taken
    // from the damage itself instead of being written twice.
    std::function<Figures(const BuildOptions&)> figures;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// The first base brings the tool check, the second GetParam().
class KelpoReportDamage : public KelpoReport, public ::testing::WithParamInterface<DamageCase> {};

// Builds the damaged recording once, then converts it with both writers and applies the same
// expectations to both reports.
TEST_P(KelpoReportDamage, FiguresAreTheDamageAndTheFramesAreTheOutputs)
{
    const DamageCase& c = GetParam();
    BuildOptions options = Short();
    c.damage(options);
    BuildReport built;
    const std::string recording = Recording(options, &built);
    ASSERT_FALSE(recording.empty());
    const Figures expected = c.figures(options);
    // Only chunks of the full 131072 bytes count towards chunks.read. A shorter last piece, as in
    // the truncated case, is expected in chunks.tailBytes instead.
    long long wholeChunks = 0;
    for (const ChunkInfo& chunk : built.chunks)
        wholeChunks += chunk.length == 131072;

    TempDir dir(std::string("kelpo_report_") + c.name);
    // The elementary stream writer and the multiplexer: the same repairs,
    // the same frames.
    struct Writer {
        std::vector<std::string> options;
        std::vector<std::string> files; // video first
    } writers[] = {{{}, {"out.m2v", "out.m2a"}}, {{"-m"}, {"out.mpg"}}};
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.files.front());
        std::vector<std::string> args = c.kelpoOptions;
        args.insert(args.end(), writer.options.begin(), writer.options.end());
        // The report is named after the writer's first file, out.m2v.json or out.mpg.json, so the
        // second run cannot be judged by the first one's report.
        const std::string reportPath = dir / (writer.files.front() + ".json");
        args.insert(args.end(), {"--report", reportPath});
        RunResult run = RunKelpoWith({Kelpo()}, args, "", recording, dir / "out");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ReportValues report = ReadReport(reportPath);
        ASSERT_EQ(report.error, "");

        EXPECT_EQ(report.number("reportVersion"), 1);
        EXPECT_EQ(report.bytes("program"), "kelpo");
        EXPECT_EQ(report.bytes("input"), recording);
        EXPECT_EQ(report.number("exitStatus"), 0);
        EXPECT_EQ(report.bytes("result"), "complete");
        EXPECT_EQ(report.bytes("recording.recorder"), "series2");
        EXPECT_EQ(report.bytes("recording.audio"), "layer2");

        EXPECT_EQ(report.number("chunks.read"), wholeChunks);
        EXPECT_EQ(report.number("chunks.bad"), expected.bad);
        EXPECT_EQ(report.number("chunks.noMedia"), 0);
        EXPECT_EQ(report.number("chunks.duplicate"), expected.duplicate);
        EXPECT_EQ(report.number("chunks.outOfOrder"), expected.outOfOrder);
        EXPECT_EQ(report.number("chunks.reordered"), expected.reordered);
        EXPECT_EQ(report.number("chunks.skipped"), expected.skipped);
        EXPECT_EQ(report.number("chunks.tailBytes"), expected.tailBytes);
        EXPECT_EQ(report.number("audioRepair.holesFilled"), expected.holesFilled);
        EXPECT_EQ(report.number("audioRepair.silentFramesFilled"), expected.silentFramesFilled);
        EXPECT_EQ(report.number("audioRepair.holesNotFilled"), 0);
        EXPECT_EQ(report.number("timestampResets.video"), expected.videoResets);
        EXPECT_EQ(report.number("timestampResets.audio"), expected.audioResets);

        // What ffprobe counts in the files is what the report says was kept.
        const std::string video = dir / writer.files.front();
        // For the multiplexer the list has one entry, so front and back are the same file and both
        // counts are taken from out.mpg.
        const std::string audio = dir / writer.files.back();
        EXPECT_EQ(report.number("streams.video.kept"), ProbedFrames(video, "video"));
        EXPECT_EQ(report.number("streams.audio.kept"), ProbedFrames(audio, "audio"));
        EXPECT_EQ(report.number("streams.video.dropped"),
                  report.number("streams.video.received") - report.number("streams.video.kept"));
        // Silent frames are written without having been received, so they join the received side
        // of the balance. With 200 frames received, 5 filled in and 205 kept, the drop count is 0;
        // leaving out the filled frames would give -5.
        EXPECT_EQ(report.number("streams.audio.dropped"), report.number("streams.audio.received") +
                                                              report.number("streams.audio.silentFilled") -
                                                              report.number("streams.audio.kept"));
        EXPECT_EQ(report.number("streams.audio.silentFilled"), expected.silentFramesFilled);

        // A key ending in # gives the number of entries in a list, and a number after a dot picks
        // one entry, counted from 0.
        ASSERT_EQ(report.number("outputs#"), static_cast<long long>(writer.files.size()));
        for (size_t i = 0; i < writer.files.size(); ++i) {
            const std::string key = "outputs." + std::to_string(i);
            EXPECT_EQ(report.bytes(key + ".path"), dir / writer.files[i]);
            EXPECT_EQ(report.number(key + ".bytes"), static_cast<long long>(fs::file_size(dir / writer.files[i])));
        }
        // No cuts are given here, so one segment is expected whatever the damage, including the
        // case where the time stamps jump back.
        ASSERT_EQ(report.number("segments#"), 1);
        EXPECT_EQ(report.bytes("segments.0.start"), vexlin::FormatTime(built.firstVideoPts));
    }
}

const DamageCase kDamageCases[] = {
    {"clean", [](BuildOptions&) {}, {}, [](const BuildOptions&) { return Figures{}; }},
    {"duplicate", [](BuildOptions& o) { o.duplicateChunks = {5}; }, {},
     [](const BuildOptions& o) {
         Figures f;
         // A repeated chunk is counted twice over, once for its kind and once as skipped: the list
         // {5} gives duplicate 1 and skipped 1.
         f.duplicate = static_cast<long long>(o.duplicateChunks.size());
         f.skipped = f.duplicate;
         return f;
     }},
    {"zero_count", [](BuildOptions& o) { o.zeroCountChunks = {8, 12}; }, {},
     [](const BuildOptions& o) {
         Figures f;
         // The two listed chunks give bad 2 and skipped 2.
         f.bad = static_cast<long long>(o.zeroCountChunks.size());
         f.skipped = f.bad;
         return f;
     }},
    // One place late: put back where it belongs, nothing lost.
    {"moved_one", [](BuildOptions& o) { o.outOfOrderChunks = {6}; }, {},
     [](const BuildOptions&) {
         Figures f;
         // The skipped figure stays 0, which is what tells a chunk put back in place from one
         // given up.
         f.reordered = 1;
         return f;
     }},
    // Three places late: it comes after the recording went on, and is skipped.
    {"moved_three",
     [](BuildOptions& o) {
         o.outOfOrderChunks = {6};
         o.outOfOrderShift = 3;
     },
     {},
     [](const BuildOptions&) {
         Figures f;
         f.outOfOrder = 1;
         f.skipped = 1;
         return f;
     }},
    {"audio_hole",
     [](BuildOptions& o) {
         // Five missing frames in a row are one hole but five silent frames, so the two figures
         // differ. The filling is asked for with -a, which this case alone passes.
         o.audioHoleFrame = 100;
         o.audioHoleFrames = 5;
     },
     {"-a"},
     [](const BuildOptions& o) {
         Figures f;
         f.holesFilled = 1;
         f.silentFramesFilled = o.audioHoleFrames;
         return f;
     }},
    // 30 s back at 3 s: further than the ten seconds the audio's own test
    // takes for a repeat.
    {"pts_reset",
     [](BuildOptions& o) {
         // Both values are in ticks of the 90 kHz clock: the jump comes at 270000 ticks and goes
         // back by 2700000. Video and audio are each expected to count it once.
         o.ptsResetAt = 3 * 90000;
         o.ptsResetBy = 30 * 90000;
     },
     {},
     [](const BuildOptions&) {
         Figures f;
         f.videoResets = 1;
         f.audioResets = 1;
         return f;
     }},
    {"truncated", [](BuildOptions& o) { o.truncateTail = 5000; }, {},
     [](const BuildOptions& o) {
         Figures f;
         // The option's own value, 5000, is what the report must give.
         f.tailBytes = o.truncateTail;
         return f;
     }},
};

// The generator names the tests after the rows, so a single case can be chosen with a filter and a
// failure names its damage.
INSTANTIATE_TEST_SUITE_P(Cases, KelpoReportDamage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// Cuts at GOP starts: the segments are the stretches between them, and
// their durations add up to the program stream's.
TEST_F(KelpoReport, SegmentsAreTheStretchesTheCutsLeave)
{
    BuildReport built;
    const std::string recording = Recording(DefaultOptions(Layout::kSeries2), &built);
    ASSERT_FALSE(recording.empty());
    // Picture type 1 is an I-frame. A GOP number the recording lacks yields the first frame's
    // stamp instead of an error, so the GOPs asked for below must exist.
    auto gopStart = [&](int gop) {
        for (const VideoFrame& frame : built.video)
            if (frame.gop == gop && frame.pictureType == 1)
                return frame.pts;
        return built.video.front().pts;
    };
    TempDir dir("kelpo_report_segments");
    // Cutting from GOP 3 to GOP 7 leaves two stretches: the start up to GOP 3, and GOP 7 to the
    // end.
    const uint32_t cutStart = gopStart(3), cutEnd = gopStart(7);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the converter opens the file.
    std::ofstream(dir / "show.cut") << vexlin::FormatTime(cutStart) << " " << vexlin::FormatTime(cutEnd) << "\n";
    RunResult run = RunKelpoWith({Kelpo()}, {"-m", "--report", dir / "r.json"}, dir / "show.cut", recording,
                                 dir / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ReportValues report = ReadReport(dir / "r.json");
    ASSERT_EQ(report.error, "");
    ASSERT_EQ(report.number("segments#"), 2);
    EXPECT_EQ(report.bytes("segments.0.start"), vexlin::FormatTime(built.firstVideoPts));
    EXPECT_EQ(report.bytes("segments.0.end"), vexlin::FormatTime(cutStart));
    EXPECT_EQ(report.bytes("segments.1.start"), vexlin::FormatTime(cutEnd));
    // A millisecond is 90 ticks, so the cut's stamp loses its remainder on the way through the
    // text: 135135 would come back as 135090. The segment's start does not come from the cut file
    // and keeps its full precision.
    EXPECT_EQ(report.number("segments.0.endPts") - report.number("segments.0.startPts"),
              static_cast<long long>(cutStart - cutStart % 90 - built.firstVideoPts))
        << "a cut file gives its times to the millisecond";
    const double kept = report.real("segments.0.durationSeconds") + report.real("segments.1.durationSeconds");
    RunResult probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                  "stream=duration", "-of", "csv=p=0", dir / "out.mpg"});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    // The tolerance is just over one frame of 3003 ticks, about 33.4 ms.
    EXPECT_NEAR(kept, std::stod(probe.output), 1.001 * 3003 / 90000.0) << probe.output;
    EXPECT_EQ(report.number("streams.video.kept"), ProbedFrames(dir / "out.mpg", "video"));
    // Guards against a run that ignored the cut, whose counts could still agree with each other.
    EXPECT_GT(report.number("streams.video.dropped"), 0) << "the cut's frames";
}

// A Matroska or MP4 run: the frames kept are those ffprobe counts in the
// file, the A/V offsets those of the elementary streams of the same run.
TEST_F(KelpoReport, MediaFileFramesAreThoseOfTheFile)
{
    BuildReport built;
    const std::string recording = Recording(Short(), &built);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_report_media");
    // This elementary stream run supplies the offset that both media files are compared with.
    RunResult plain = RunKelpoWith({Kelpo()}, {"--report", dir / "es.json"}, "", recording, dir / "es");
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    const ReportValues elementary = ReadReport(dir / "es.json");
    for (const char* kind : {"mkv", "mp4"}) {
        SCOPED_TRACE(kind);
        const std::string json = dir / (std::string(kind) + ".json");
        RunResult run = RunKelpoWith({Kelpo()}, {std::string("--") + kind, "--report", json}, "", recording,
                                     dir / "out");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ReportValues report = ReadReport(json);
        ASSERT_EQ(report.error, "");
        const std::string file = dir / (std::string("out.") + kind);
        EXPECT_EQ(report.number("streams.video.kept"), ProbedFrames(file, "video"));
        EXPECT_EQ(report.number("streams.audio.kept"), ProbedFrames(file, "audio"));
        // Without this, two counts of zero would pass as equal.
        EXPECT_GT(report.number("streams.video.kept"), 0);
        EXPECT_EQ(report.number("streams.video.dropped"),
                  report.number("streams.video.received") - report.number("streams.video.kept"));
        // One clock tick is about 0.011 ms, so a tolerance of 0.001 ms lets no difference of even
        // one tick through.
        EXPECT_NEAR(report.real("avOffsetMs.start"), elementary.real("avOffsetMs.start"), 0.001);
    }
}

// The offsets of the first and last frames written, audio minus video.
TEST_F(KelpoReport, AvOffsetIsThatOfTheFirstAndLastFramesWritten)
{
    BuildReport built;
    const std::string recording = Recording(Short(), &built);
    ASSERT_FALSE(recording.empty());
    TempDir dir("kelpo_report_offset");
    RunResult run = RunKelpoWith({Kelpo()}, {"--report", dir / "r.json"}, "", recording, dir / "out");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ReportValues report = ReadReport(dir / "r.json");
    ExpectedStreams expected = Expect(built);
    ASSERT_FALSE(expected.audio.empty());
    // Both stamps are converted before the subtraction so that audio starting ahead of the video
    // gives a negative offset. Dividing by 90 turns ticks into milliseconds.
    const double start =
        (static_cast<double>(expected.audio.front()->pts33) - static_cast<double>(expected.video.front()->pts33)) / 90;
    EXPECT_NEAR(report.real("avOffsetMs.start"), start, 0.001);
    // The elementary stream writer says the same, in whole milliseconds.
    const std::string early = "A/V Sync Offset segment 1: " + std::to_string(static_cast<int>(-start)) + "ms";
    EXPECT_NE(run.output.find(early), std::string::npos) << run.output;
    EXPECT_TRUE(report.has("avOffsetMs.end"));
}

// A run that fails still leaves its report, with the exit status and why.
TEST_F(KelpoReport, FailedRunsAreReported)
{
    TempDir dir("kelpo_report_failed");
    // Three chunks' worth of one letter: a file of plausible size with no recording in it, so it
    // opens but its analysis fails.
    std::ofstream(dir / "noise.ty") << std::string(3 * 131072, 'x');
    std::ofstream(dir / "bad.cut") << "not a cut\n";
    const std::string recording = Recording(Short(), nullptr);
    BuildReport damaged;
    const std::string noIFrames = RecordingWithoutIFrames(LongIFrameOptions(), &damaged);
    ASSERT_FALSE(noIFrames.empty());
    // The rows stop the converter at different stages. An empty result or noVideo means the report
    // must hold null there; only the recording without I-frames names a reason for missing video.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string result; // empty: no conversion run began
        std::string noVideo = "";
    } cases[] = {
        {"no video", {noIFrames, dir / "out", "x"}, "no-video", "no-i-frame"},
        {"analysis", {dir / "noise.ty", dir / "out", "x"}, "analysis-failed"},
        {"output", {recording, dir / "missing/out", "x"}, "open-failed"},
        {"input", {dir / "none.ty", dir / "out", "x"}, ""},
        {"cut file", {"-c", dir / "bad.cut", recording, dir / "out", "x"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {Kelpo(), "--report", dir / "r.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A report left by the previous case would otherwise be read as this run's, hiding a
        // failure to write one.
        fs::remove(dir / "r.json");
        RunResult run = RunProgram(args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        ReportValues report = ReadReport(dir / "r.json");
        ASSERT_EQ(report.error, "");
        EXPECT_EQ(report.number("exitStatus"), 1);
        // The null is compared through text(), not bytes(), to check for the bare value null
        // rather than a string.
        if (c.result.empty())
            EXPECT_EQ(report.text("result"), "null") << "no conversion run began";
        else
            EXPECT_EQ(report.bytes("result"), c.result);
        if (!c.noVideo.empty())
            EXPECT_EQ(report.bytes("noVideoReason"), c.noVideo);
        else
            EXPECT_EQ(report.text("noVideoReason"), "null");
    }
}

// Names of any bytes: quotes, back slashes, control characters, UTF-8 and
// bytes that are no UTF-8 all come back from the report as they were.
TEST_F(KelpoReport, PathsOfAnyBytesComeBackExactly)
{
    const std::string recording = Recording(Short(), nullptr);
    TempDir dir("kelpo_report_bytes");
    // A hex escape takes in as many hex digits as follow it, so the spaces after \x01 and \xfe are
    // needed: the c of caf and the e of end would otherwise become part of the escape. The bytes
    // c3 a9 are one UTF-8 character, while ff and fe never occur in UTF-8.
    const std::string name = std::string("o\"ut\\ \t\x01 caf\xc3\xa9 \xff\xfe end");
    RunResult run = RunKelpoWith({Kelpo()}, {"--report", dir / "r.json"}, "", recording, dir / name);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ReportValues report = ReadReport(dir / "r.json");
    ASSERT_EQ(report.error, "");
    // The converter adds the extensions to the base name, so the expected paths are the odd name
    // with .m2v and .m2a after it.
    EXPECT_EQ(report.bytes("outputs.0.path"), dir / (name + ".m2v"));
    EXPECT_EQ(report.bytes("outputs.1.path"), dir / (name + ".m2a"));
}

// A report that cannot be written is refused before the run does any work.
TEST_F(KelpoReport, ReportPathThatCannotBeWritten)
{
    const std::string recording = Recording(Short(), nullptr);
    TempDir dir("kelpo_report_unwritable");
    // The first path lies in a directory that does not exist, the second is itself a directory.
    for (const std::string& path : {dir / "missing/r.json", dir.path().string()}) {
        SCOPED_TRACE(path);
        RunResult run = RunKelpoWith({Kelpo()}, {"--report", path}, "", recording, dir / "out");
        EXPECT_EQ(run.exitCode, 1);
        // The match stops after the colon, leaving the wording of the reason open.
        EXPECT_NE(run.output.find("Cannot write the report " + path + ": "), std::string::npos) << run.output;
        // The absent progress text and the absent video file together show that the refusal came
        // before any conversion.
        EXPECT_EQ(run.output.find("Processing"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(dir / "out.m2v"));
    }
    // --report with its file left out takes the recording for it: the
    // recording stays as it is. An earlier report is replaced.
    fs::copy_file(recording, dir / "show.ty");
    // The option takes show.ty as its value, which still leaves three operands for input, video
    // and audio. The command line is therefore complete, and the refusal comes from the report
    // check.
    RunResult slipped = RunProgram({Kelpo(), "--report", dir / "show.ty", dir / "out", "x", "x"});
    EXPECT_EQ(slipped.exitCode, 1);
    EXPECT_NE(slipped.output.find("Cannot write the report " + dir / "show.ty" +
                                  ": a file of that name exists and holds no report\n"),
              std::string::npos)
        << slipped.output;
    EXPECT_EQ(fs::file_size(dir / "show.ty"), fs::file_size(recording));
    // The file counts as an earlier report although a line break comes before its opening brace,
    // so it may be overwritten.
    std::ofstream(dir / "old.json") << "\n{\"reportVersion\": 1}\n";
    RunResult again = RunKelpoWith({Kelpo()}, {"--report", dir / "old.json"}, "", recording, dir / "out");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(ReadReport(dir / "old.json").error, "");
    // The old content had no such entry, so a positive count shows that the file now holds the new
    // run's report.
    EXPECT_GT(ReadReport(dir / "old.json").number("streams.video.kept"), 0);
}

} // namespace
} // namespace kelpo_e2e
