// Kelpo's command line: usage, refusals and their exit codes, the chunk
// jump and limit, the progress marks, dry runs, numbered outputs, standard
// input and tar containers, a failing output write and an output that holds
// no video frame.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/Version.h"
#include "tests/e2e/KelpoHarness.h"

namespace kelpo_e2e {
namespace {

// Runs the command line program as a child process and checks its exit code, its printed text and
// the files it leaves behind. The arguments go to it directly, or through "sh -c" where a case
// needs a pipe or a resource limit. One recording is built for the whole suite together with a
// report of its frames, and from such a report the tests derive the bytes the outputs must hold.
// Files are written to a TempDir that belongs to one test, so the output numbering of one test
// cannot disturb another.
const char kUsageStart[] = "Kelpo [options] <infile> <videofile> <audiofile>\nVersion: qorvan beta 9r15\noptions:\n";
const char kUsageEnd[] = "    -w  Use the new format muxer.\n    -h  help\n"
                         "    --report FILE  Write a report of the repairs, the frames and the outputs to FILE (JSON).\n"
                         "    --version  Print the version and exit.\n";

// The size test must come first: for a text shorter than the tail the subtraction would wrap round
// and compare would throw. An empty tail matches any text.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The recording is built once and shared by all tests of the suite, so tests must only read it.
// One that needs other options builds its own recording with a report of its own.
class KelpoCli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The assignment inside the argument list sets report_ before Recording is called, so the
        // builder fills the very object that report() hands out later.
        recording_ = new std::string(Recording(DefaultOptions(Layout::kSeries2), report_ = new BuildReport));
    }
    static void TearDownTestSuite()
    {
        // Runs after the last test of the suite, so references taken from recording() and report()
        // stay valid for the whole of any test.
        delete recording_;
        delete report_;
    }
    const std::string& recording() const { return *recording_; }
    const BuildReport& report() const { return *report_; }

    static std::string* recording_;
    static BuildReport* report_;
};
std::string* KelpoCli::recording_ = nullptr;
BuildReport* KelpoCli::report_ = nullptr;

TEST_F(KelpoCli, UsageForHelpBadOptionsAndMissingOperands)
{
    // The first list is spelled out as a vector because the loop takes its element type from it;
    // the plain braces after it convert to that type. Besides the option letters, the cases cover
    // one operand too few, a jump that is no number, a negative limit, -j without its value, an
    // unknown long option and a value given to --version.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h", "a", "b", "c"}, {"-s", "a", "b", "c"},
                                          {"-x", "a", "b", "c"}, {"a", "b"}, {"-j", "x5", "a", "b", "c"},
                                          {"-l", "-3", "a", "b", "c"}, {"-j"}, {"--bogus", "a", "b", "c"},
                                          {"--version=1", "a", "b", "c"}}) {
        // The loop variable is a copy, so it can be changed. Once the program's path is in front,
        // args[1] is the first argument of the case and names it in a failure.
        args.insert(args.begin(), Kelpo());
        RunResult run = RunProgram(args);
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(kUsageStart), std::string::npos) << run.output;
        EXPECT_TRUE(EndsWith(run.output, kUsageEnd)) << run.output;
        // The "Processing" line opens a run on an input; its absence shows that the arguments were
        // refused before any input was touched.
        EXPECT_EQ(run.output.find("Processing"), std::string::npos);
    }
}

// --version is one more option to the option parser: met anywhere before
// "--" it ends the run at once; after "--", or as an option's value, it is
// an argument like any other.
TEST_F(KelpoCli, VersionIsAnOptionOfTheGrammar)
{
    // Taken from the engine's own VersionText, so this follows a change of version, whereas the
    // version line in kUsageStart is fixed text and has to be edited by hand.
    const std::string version = std::string("kelpo ") + vexlin::VersionText() + "\n";
    // The option is met first, after another option, behind the operands, and shortened to
    // "--vers". The whole output is compared, so even -v may add nothing to the version line.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-v", "--version", "a", "b", "c"},
                                          {"a", "b", "c", "--version"}, {"--vers"}}) {
        args.insert(args.begin(), Kelpo());
        RunResult run = RunProgram(args);
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, version);
    }
    TempDir dir("kelpo_cli_version");
    // Here "--version" is the input's name, and errno 2 says that no such file exists. The test
    // therefore relies on the working directory holding no file of that name.
    RunResult operand = RunProgram({Kelpo(), "--", "--version", dir / "out", "x"});
    EXPECT_EQ(operand.exitCode, 1);
    EXPECT_EQ(operand.output, "Processing '--version': (10 chunks per tick)\nerrno = 2\n"
                              "Cannot open the input file: --version\n");
    // -c takes the next argument as its value, so "--version" names a cut file here. The run fails
    // without printing the version.
    RunResult cutFile = RunProgram({Kelpo(), "-c", "--version", "a", "b", "c"});
    EXPECT_EQ(cutFile.exitCode, 1);
    EXPECT_EQ(cutFile.output.find("kelpo "), std::string::npos) << cutFile.output;
}

TEST_F(KelpoCli, InputsThatCannotBeProcessed)
{
    TempDir dir("kelpo_cli_inputs");
    RunResult missing = RunProgram({Kelpo(), dir / "none.ty", dir / "out", "x"});
    EXPECT_EQ(missing.exitCode, 1);
    // The / binds tighter than +, so each path is joined by the TempDir before the text round it
    // is added.
    EXPECT_EQ(missing.output, "Processing '" + dir / "none.ty" + "': (10 chunks per tick)\nerrno = 2\n"
                              "Cannot open the input file: " + dir / "none.ty" + "\n");

    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before the program reads it. The other inputs written this way rely on the same. Three bytes
    // are one fewer than the four the program reads to tell the kind of input.
    std::ofstream(dir / "short.ty") << "abc";
    RunResult shortInput = RunProgram({Kelpo(), dir / "short.ty", dir / "out", "x"});
    EXPECT_EQ(shortInput.exitCode, 1);
    EXPECT_EQ(shortInput.output, "Processing '" + dir / "short.ty" + "': (10 chunks per tick)\n"
                                 "ERROR: Not enough data in the file to detect type...\n");

    // The length 4 is needed because the text begins with a zero byte: without it the string would
    // end up empty. These bytes are the MPEG pack start code, so the file passes for a program
    // stream, but only zeros follow and no second pack is there to measure the first by.
    std::ofstream(dir / "program.mpg") << std::string("\x00\x00\x01\xBA", 4) << std::string(4096, '\0');
    RunResult programStream = RunProgram({Kelpo(), dir / "program.mpg", dir / "out", "x"});
    EXPECT_EQ(programStream.exitCode, 1);
    EXPECT_NE(programStream.output.find("ERROR: Could not located a PACK Size within the VOB file!\n"),
              std::string::npos)
        << programStream.output;

    // Five chunks of nothing: the analysis cannot find its ten good chunks.
    std::ofstream(dir / "empty.ty") << std::string(5 * 131072, '\0');
    RunResult empty = RunProgram({Kelpo(), dir / "empty.ty", dir / "out", "x"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.output.find("Sorry... Failed to get the first 10 initial chunks...\n"), std::string::npos)
        << empty.output;
    // Either no video file or an empty one is accepted. Asking for existence first keeps file_size
    // from throwing on a missing path.
    EXPECT_FALSE(fs::exists(dir / "out.m2v") && fs::file_size(dir / "out.m2v") > 0);
}

// An endless input that is no TyStream: the analysis gives up after 1000 bad
// chunks, whether the input is a file, standard input, or limited by -l. One
// bad chunk fewer before a recording still lets the recording through.
TEST_F(KelpoCli, EndlessInputThatIsNoTyStream)
{
    TempDir dir("kelpo_cli_endless");
    const std::string refusal =
        "Sorry... Found 1000 bad chunks before the first 10 good ones...\nThis is no TyStream, or one damaged "
        "beyond use. Giving up...\n";
    // The limit of 20 is far below the 1000 bad chunks of the refusal, so that case shows that -l
    // does not end the analysis early. The input given to RunProgram as its second argument
    // matters to the "-" case.
    for (std::vector<std::string> args : {std::vector<std::string>{"/dev/zero"}, {"-l", "20", "/dev/zero"}, {"-"}}) {
        SCOPED_TRACE(args.front());
        args.insert(args.begin(), Kelpo());
        args.push_back(dir / "out");
        args.push_back("x");
        RunResult run = RunProgram(args, "/dev/zero");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(refusal), std::string::npos) << run.output.substr(0, 2000);
    }

    ASSERT_FALSE(recording().empty());
    // After "sh -c" and the script, the arguments count from $0: the recording, the program, the
    // output name and the number of zero bytes to send first.
    const char* zerosFirst = "{ head -c \"$3\" /dev/zero; cat \"$0\"; } | \"$1\" - \"$2\" x";
    for (int bad : {999, 1000}) {
        SCOPED_TRACE(bad);
        // For 999 chunks this sends 999 * 131072 = 130940928 zero bytes ahead of the recording.
        // The shell returns the exit code of the pipe's last command, which is the program's own.
        RunResult run = RunProgram(
            {"sh", "-c", zerosFirst, recording(), Kelpo(), dir / ("lead" + std::to_string(bad)),
             std::to_string(static_cast<int64_t>(bad) * 131072)});
        EXPECT_EQ(run.exitCode, bad < 1000 ? 0 : 1) << run.output.substr(0, 2000);
        EXPECT_EQ(run.output.find(refusal) != std::string::npos, bad == 1000);
    }
}

TEST_F(KelpoCli, OutputThatCannotBeOpened)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_outdir");
    // The TempDir exists but its "missing" subdirectory does not, so opening the output fails; the
    // program is expected to report this and not to create the directory.
    std::string base = dir / "missing/out";
    RunResult run = RunProgram({Kelpo(), recording(), base, "x"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(EndsWith(run.output, "Failed to open file " + base + ".m2v: No such file or directory\n"
                                     "Cannout open the output file(s): " + base + "\n"))
        << run.output;
}

// The recording's video has to be larger than the limit, or no write would fail. The shell
// replaces itself by the program with exec; the ignored signal and the limit carry over, and the
// exit code is the program's.
TEST_F(KelpoCli, FailedWriteEndsTheRunWithAnError)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_write");
    // A file size limit of 512 KiB; the ignored signal makes writes past it fail.
    RunResult run = RunProgram(
        {"sh", "-c", "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"", Kelpo(), recording(), dir / "out", "x"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Error writing " + dir / "out.m2v" + ": File too large\n"), std::string::npos)
        << run.output;
    // One message only: the run ends at the first failed write and does not go on to report later
    // ones.
    EXPECT_EQ(Count(run.output, "Error writing"), 1u);
}

TEST_F(KelpoCli, LimitAndProgressMarks)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_limit");
    // The analysis processes ten chunks as a whole: a smaller limit is
    // refused, a limit of ten stops right after it.
    for (const char* limit : {"0", "9"}) {
        RunResult refused = RunProgram({Kelpo(), "-l", limit, recording(), dir / "small", "x"});
        EXPECT_EQ(refused.exitCode, 1);
        // The whole output is compared, so the refusal has to come before even the "Processing"
        // line.
        EXPECT_EQ(refused.output, std::string("ERROR: Cannot stop after ") + limit +
                                      " chunks: the analysis alone processes the first 10.\n");
    }
    RunResult ten = RunProgram({Kelpo(), "-v", "-l", "10", recording(), dir / "ten", "x"});
    ASSERT_EQ(ten.exitCode, 0) << ten.output;
    // Chunks taken by the analysis print no "Parsing chunk" line, so a limit of ten leaves none to
    // count.
    EXPECT_EQ(Count(ten.output, "??? Parsing chunk #"), 0u);
    EXPECT_NE(ten.output.find("total read == " + std::to_string(10 * 131072 + 4) + "\n"), std::string::npos);

    RunResult limited = RunProgram({Kelpo(), "-v", "-l", "15", recording(), dir / "out", "x"});
    ASSERT_EQ(limited.exitCode, 0) << limited.output;
    // Chunk numbers start at 0 and the analysis takes 0 to 9, so a limit of 15 leaves the five
    // chunks 10 to 14.
    EXPECT_EQ(Count(limited.output, "??? Parsing chunk #"), 5u);
    EXPECT_NE(limited.output.find("??? Parsing chunk #   10...\n"), std::string::npos);
    EXPECT_NE(limited.output.find("??? Parsing chunk #   14...\n"), std::string::npos);
    // Every byte read counts, the four that told the input's kind too.
    EXPECT_NE(limited.output.find("total read == " + std::to_string(15 * 131072 + 4) + "\n"), std::string::npos);

    // A longer recording shows the hundreds.
    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.repeat = 2;
    BuildReport longReport;
    std::string longRecording = Recording(options, &longReport);
    ASSERT_FALSE(longRecording.empty());
    // With 100 chunks or fewer the hundreds mark might be the last thing printed or not appear at
    // all, and the check below would prove little.
    ASSERT_GT(longReport.chunks.size(), 100u);
    RunResult full = RunProgram({Kelpo(), longRecording, dir / "long", "x"});
    ASSERT_EQ(full.exitCode, 0) << full.output;
    std::string ticks;
    // Rebuilds the marks expected after the analysis, whose ten chunks account for the single dot
    // put in front of ticks below. A hundred prints its number in place of a dot, and each 500
    // also ends the line. For 120 chunks ticks is eight dots for 20 to 90, then "  100", then two
    // dots for 110 and 120.
    for (size_t c = 11; c <= longReport.chunks.size(); ++c) {
        if (c % 100 == 0)
            ticks += "  " + std::to_string(c);
        else if (c % 10 == 0)
            ticks += ".";
        if (c % 500 == 0)
            ticks += "\n";
    }
    EXPECT_NE(full.output.find("\n." + ticks + "\n\n"), std::string::npos) << full.output;
    EXPECT_NE(ticks.find("  100"), std::string::npos);
}

TEST_F(KelpoCli, JumpStartsLaterOnAnIFrame)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_jump");
    RunResult run = RunProgram({Kelpo(), "-j", "5", recording(), dir / "out", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Jumping 5 chunks into input (655360 total bytes)\n"), std::string::npos);

    // The output starts on a sequence header and I-frame of a later GOP, and
    // the B-frames right after it (which refer to the GOP before) are gone.
    std::vector<uint8_t> video = ReadBytes(dir / "out.m2v");
    const std::vector<VideoFrame>& frames = report().video;
    // Starts at 1 because a jump must not begin with the recording's first frame. The sizes are
    // compared before the bytes so that a short or empty output is not read past its end; if no
    // I-frame matches, start reaches frames.size() and the assertion below stops the test.
    size_t start = 1;
    for (; start < frames.size(); ++start) {
        const std::vector<uint8_t>& bytes = frames[start].bytes;
        if (frames[start].pictureType == 1 && video.size() >= bytes.size() &&
            std::equal(bytes.begin(), bytes.end(), video.begin()))
            break;
    }
    ASSERT_LT(start, frames.size()) << "the output does not start with an I-frame of the recording";
    EXPECT_TRUE(frames[start].sequenceHeader);
    // Five chunks, 0 to 4, were skipped, so the opening frame must begin in chunk 5 or later.
    EXPECT_GE(frames[start].firstChunk, 5);
    std::vector<const VideoFrame*> expected = {&frames[start]};
    // The report lists frames in stream order, where picture type 3 is a B-frame. If the I-frame
    // is at 12, the B-frames 13 and 14 are passed over and next ends at 15, which is start + 3.
    size_t next = start + 1;
    while (frames[next].pictureType == 3)
        ++next;
    EXPECT_EQ(next, start + 3); // an open GOP: two leading B-frames
    // The bound stops one short, so the recording's last frame is not expected in the output.
    for (size_t i = next; i + 1 < frames.size(); ++i)
        expected.push_back(&frames[i]);
    EXPECT_TRUE(video == Concatenate(expected));
    if (HaveFfmpeg()) {
        EXPECT_EQ(FfmpegErrors(dir / "out.m2v"), "");
    }
}

// A pipe cannot seek, so the program has to read through the skipped chunks. The run on the file
// serves as the reference, and both must give the same bytes.
TEST_F(KelpoCli, JumpOnStandardInputReadsPastTheChunks)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_pipe_jump");
    RunResult file = RunProgram({Kelpo(), "-j", "5", recording(), dir / "file", "x"});
    ASSERT_EQ(file.exitCode, 0) << file.output;
    const char* piped = "cat \"$0\" | \"$1\" -j \"$3\" - \"$2\" x";
    RunResult pipe = RunProgram({"sh", "-c", piped, recording(), Kelpo(), dir / "pipe", "5"});
    ASSERT_EQ(pipe.exitCode, 0) << pipe.output;
    EXPECT_TRUE(ReadBytes(dir / "pipe.m2v") == ReadBytes(dir / "file.m2v"));
    // The audio file takes its name from the video operand; the "x" given as the audio operand
    // does not name it.
    EXPECT_TRUE(ReadBytes(dir / "pipe.m2a") == ReadBytes(dir / "file.m2a"));

    // A jump past the end of a pipe is a failure, not an empty run.
    RunResult past = RunProgram({"sh", "-c", piped, recording(), Kelpo(), dir / "past", "100000"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.output.find("Jumping 100000 chunks into input (13107200000 total bytes)\n"
                               "ERROR: Could not seek within the input to chunk #100000!\n"),
              std::string::npos)
        << past.output;
}

// The runs depend on their order: each finds the files of those before it and takes the next free
// number. Even the empty files of the dry run hold their names, so the second run writes out-1 and
// the third out-2.
TEST_F(KelpoCli, DryRunWritesEmptyFilesAndLaterRunsNumberTheirs)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_names");
    RunResult dry = RunProgram({Kelpo(), "-n", recording(), dir / "out", "x"});
    ASSERT_EQ(dry.exitCode, 0) << dry.output;
    EXPECT_EQ(fs::file_size(dir / "out.m2v"), 0u);
    EXPECT_EQ(fs::file_size(dir / "out.m2a"), 0u);
    EXPECT_EQ(dry.output.find("A/V Sync Offset"), std::string::npos);

    // -w without a multiplexing option changes nothing.
    RunResult second = RunProgram({Kelpo(), "-w", recording(), dir / "out", "x"});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    ExpectedStreams expected = Expect(report());
    EXPECT_TRUE(ReadBytes(dir / "out-1.m2v") == Concatenate(expected.video));
    EXPECT_TRUE(ReadBytes(dir / "out-1.m2a") == Concatenate(expected.audio));
    RunResult third = RunProgram({Kelpo(), recording(), dir / "out", "x"});
    ASSERT_EQ(third.exitCode, 0);
    EXPECT_TRUE(ReadBytes(dir / "out-2.m2v") == Concatenate(expected.video));
    EXPECT_FALSE(fs::exists(dir / "out-3.m2v"));
}

TEST_F(KelpoCli, OutputWithoutAVideoFrameIsAFailure)
{
    // A recording whose I-frames all start in chunks lost to damage (their
    // record counts zeroed): no GOP can open the video, whatever the writer.
    BuildReport damaged;
    // This local name hides the fixture's recording() in the rest of the test, which is why the
    // clean recording is reached through this-> further down.
    const std::string recording = RecordingWithoutIFrames(LongIFrameOptions(), &damaged);
    ASSERT_FALSE(recording.empty());
    // Checks the input before the program is judged by it: an I-frame that survived intact would
    // let the video start, and a recording without I-frames would prove nothing about their loss.
    int iFrames = 0;
    for (const VideoFrame& frame : damaged.video) {
        ASSERT_TRUE(frame.pictureType != 1 || !frame.intact);
        iFrames += frame.pictureType == 1;
    }
    ASSERT_GE(iFrames, 3);

    TempDir dir("kelpo_cli_novideo");
    const std::string noIFrame = "No video frame was written: the recording holds no I-frame to start the video with.\n";
    for (std::vector<std::string> writer : {std::vector<std::string>{}, {"-m"}, {"-b"}, {"-m", "-w"}, {"-b", "-w"}}) {
        // The joined options give each writer an output name of its own, such as "out-m-w", so no
        // run meets the files of another.
        std::string name;
        for (const std::string& option : writer)
            name += option;
        SCOPED_TRACE(name.empty() ? "elementary streams" : name);
        std::vector<std::string> args = {Kelpo()};
        args.insert(args.end(), writer.begin(), writer.end());
        // The last operand is made a std::string by hand because the elements of a braced list in
        // a loop must share one type.
        for (const std::string& operand : {recording, dir / ("out" + name), std::string("x")})
            args.push_back(operand);
        RunResult run = RunProgram(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(EndsWith(run.output, noIFrame)) << run.output;
    }
    // A dry run writes nothing by design.
    RunResult dry = RunProgram({Kelpo(), "-n", recording, dir / "dry", "x"});
    EXPECT_EQ(dry.exitCode, 0) << dry.output;
    EXPECT_EQ(dry.output.find("No video frame"), std::string::npos);

    // A clean recording whose one cut takes in all of it.
    std::ofstream(dir / "all.cut") << "00:00:00.000 13:15:21.858\n";
    RunResult cut = RunProgram({Kelpo(), "-c", dir / "all.cut", this->recording(), dir / "cut", "x"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(EndsWith(cut.output, "No video frame was written: the cut list leaves out every video frame.\n"))
        << cut.output;
    // The output is opened before it is known that no frame will be kept, so a failed run leaves
    // an empty file behind.
    EXPECT_EQ(fs::file_size(dir / "cut.m2v"), 0u);
}

TEST_F(KelpoCli, StandardInputAndTarContainers)
{
    ASSERT_FALSE(recording().empty());
    TempDir dir("kelpo_cli_sources");
    // The expected frames come from the builder's report and not from another run of the program,
    // so a mistake common to file and pipe input would still show.
    ExpectedStreams expected = Expect(report());
    RunResult piped = RunProgram({"sh", "-c", "cat \"$0\" | \"$1\" - \"$2\" x", recording(), Kelpo(), dir / "piped"});
    ASSERT_EQ(piped.exitCode, 0) << piped.output;
    EXPECT_TRUE(ReadBytes(dir / "piped.m2v") == Concatenate(expected.video));
    EXPECT_TRUE(ReadBytes(dir / "piped.m2a") == Concatenate(expected.audio));

    BuildOptions options = DefaultOptions(Layout::kSeries2);
    options.tmf = true;
    BuildReport tarReport;
    std::string container = Recording(options, &tarReport);
    ASSERT_FALSE(container.empty());
    // The mixed case of the extension checks that a container is accepted however its name is
    // written.
    std::string upper = dir / "show.TmF";
    fs::copy_file(container, upper);
    RunResult tar = RunProgram({Kelpo(), upper, dir / "tar", "x"});
    ASSERT_EQ(tar.exitCode, 0) << tar.output;
    // The container was built with other options, so it is compared with its own report and not
    // with the shared one.
    EXPECT_TRUE(ReadBytes(dir / "tar.m2v") == Concatenate(Expect(tarReport).video));
    EXPECT_TRUE(ReadBytes(dir / "tar.m2a") == Concatenate(Expect(tarReport).audio));
}

TEST_F(KelpoCli, TranscodingTargetsAreAnnounced)
{
    TempDir dir("kelpo_cli_audio");
    // No "in.ty" is prepared: the announcement is printed ahead of any work on the input, so the
    // exit code is left unchecked. Searching backwards from position 0 can match at the very start
    // only, which makes this a test for a prefix.
    RunResult transcode = RunProgram({Kelpo(), "-t", "1", "in.ty", dir / "out", "x"});
    EXPECT_EQ(transcode.output.rfind("Processing 'in.ty': (10 chunks per tick)\n"
                                     "This mode (44.1 @ 160kpbs) is broken currently.\n"
                                     "Falling through to (44.1 @ 192kpbs) which works correctly!\n"
                                     "\nTranscoding Audio: Target -> 44100 @ 192000\n\n",
                                     0),
              0u)
        << transcode.output;
    RunResult defaults = RunProgram({Kelpo(), "-t", "0", "in.ty", dir / "out", "x"});
    EXPECT_NE(defaults.output.find("\nTranscoding Audio: Target -> 48000 @ 192000\n\n"), std::string::npos);
    // A key file run does no transcoding and says nothing of it.
    RunResult keys = RunProgram({Kelpo(), "-k", "-t", "3", "in.ty", dir / "out", "x"});
    EXPECT_EQ(keys.output.find("Transcoding"), std::string::npos) << keys.output;
}

} // namespace
} // namespace kelpo_e2e
