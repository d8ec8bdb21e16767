// The job thread without recordings: the engine message sink's line ends,
// the idle and unknown commands, Edit KeyFile(s) with a stand-in editor
// that writes down how it was started, an editor that is missing or cannot
// start, and file jobs on inputs that are no recording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/jobs/CutdeskLaunch.h"
#include "desktop/jobs/EngineMessage.h"
#include "tests/jobs/JobHarness.h"

namespace vexlin::jobs::test {
namespace {

TEST(EngineMessageText, LineFeedsBecomeCarriageReturnAndLineFeed)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"one\n", "one\r\n"},
        {"\n\nDone\n", "\r\n\r\nDone\r\n"},
        {"kept\r\n", "kept\r\n"}, // already a CR LF: not doubled
        {"\r\nDiffTime\r\n", "\r\nDiffTime\r\n"},
        {"a\rb\n", "a\rb\r\n"}, // a lone CR stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithCrLf(c.in, std::strlen(c.in)), c.out) << c.in;
    // Any length.
    const std::string lines(100000, '\n');
    EXPECT_EQ(WithCrLf(lines.data(), lines.size()).size(), 200000u);
}

TEST(CutdeskCommand, TheProgramDirectoryAndTheKeyFileEachInQuotes)
{
    EXPECT_EQ(CutdeskProgram("/opt/vexlin"), "/opt/vexlin/cutdesk");
    EXPECT_EQ(CutdeskProgram("/opt/vexlin/"), "/opt/vexlin/cutdesk");
    EXPECT_EQ(CutdeskCommandLine("/opt/vexlin/cutdesk", "/rec/My Show.key"),
              "\"/opt/vexlin/cutdesk\" \"/rec/My Show.key\"");
    // A text of any length.
    const std::string longKey = "/rec/" + std::string(5000, 'k') + ".key";
    EXPECT_EQ(CutdeskCommandLine("/c", longKey).size(), longKey.size() + 7);
}

using JobThreadTest = JobFixture;

TEST_F(JobThreadTest, IdleCommandsSendNothingAndAnUnknownOneEndsWithAMessage)
{
    for (int idle : {command::Idle, command::IdleInitial}) {
        JobRequest job;
        job.command = idle;
        jobs->submit(job);
    }
    ASSERT_TRUE(system_.pumpUntil([this] { return !jobs->busy(); }, 10000));
    PumpFor(50);
    EXPECT_TRUE(window->received().empty());

    JobRequest unknown;
    unknown.command = 77;
    ASSERT_TRUE(Run(unknown));
    EXPECT_EQ(window->log(), "There is no job command 77: nothing was done.\r\n");
}

TEST_F(JobThreadTest, JobsSubmittedWhileOneRunsEachRunInTurn)
{
    ScratchDir scratch("queue");
    JobRequest job;
    job.command = command::Split;
    for (int i = 0; i < 3; ++i) {
        job.files = {scratch / ("missing" + std::to_string(i) + ".ty")};
        jobs->submit(job);
    }
    ASSERT_TRUE(system_.pumpUntil([this] { return window->count(mainmsg::Enable) == 3 && !jobs->busy(); }, 10000));
    const std::string log = window->log();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(log.find("missing" + std::to_string(i) + ".ty"), std::string::npos) << log;
}

// The editor stand-in: writes a line with the time (ns) and its arguments
// when it starts and when it ends, a little later.
std::string StandInCutdesk(const std::string& record)
{
    return "#!/bin/sh\n"
           "printf 'start %s %s|%s\\n' \"$(date +%s%N)\" \"$#\" \"$1\" >> '" +
           record +
           "'\n"
           "sleep 0.2\n"
           "printf 'end %s\\n' \"$(date +%s%N)\" >> '" +
           record + "'\n";
}

struct Launch {
    long long start = 0, end = 0;
    std::string args;
};

std::vector<Launch> Launches(const std::string& record)
{
    std::vector<Launch> launches;
    std::istringstream lines(ReadText(record));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word;
        long long at = 0;
        fields >> word >> at;
        if (word == "start") {
            launches.push_back({at, 0, ""});
            fields.get();
            std::getline(fields, launches.back().args);
        } else if (word == "end" && !launches.empty()) {
            launches.back().end = at;
        }
    }
    return launches;
}

long long Nanoseconds(std::chrono::system_clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

TEST_F(JobThreadTest, EditKeyFilesStartsCutdeskOnEachOneAfterTheOther)
{
    ScratchDir scratch("edit");
    const std::string record = scratch / "launches.txt";
    fs::create_directories(scratch / "program");
    WriteProgram(scratch / "program/cutdesk", StandInCutdesk(record));
    // Names a shell would take apart: the editor gets each one whole.
    const std::vector<std::string> keys = {scratch / "First Show.key", scratch / "it's $(touch gotcha).key",
                                           scratch / "third\"quote.key"};
    for (const std::string& key : keys)
        WriteAll(key, "KFIDX006");

    JobRequest job;
    job.command = command::Edit;
    job.files = keys;
    job.programDirectory = scratch / "program";
    job.settings.cutdeskPopup = true;
    ASSERT_TRUE(Run(job));

    const std::vector<Launch> launches = Launches(record);
    ASSERT_EQ(launches.size(), 3u) << ReadText(record);
    std::vector<Received> done;
    for (const Received& received : window->received())
        if (received.message == mainmsg::Log && received.text.starts_with("Done editing '"))
            done.push_back(received);
    ASSERT_EQ(done.size(), 3u) << window->log();
    const auto popups = window->texts(mainmsg::Popup);
    ASSERT_EQ(popups.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(launches[i].args, "1|" + keys[i]);
        EXPECT_GT(launches[i].end, launches[i].start);
        if (i > 0) {
            EXPECT_GE(launches[i].start, launches[i - 1].end) << "started before the one before it had ended";
        }
        EXPECT_EQ(done[i].text, "Done editing '" + keys[i] + "'...\r\n");
        EXPECT_GE(Nanoseconds(done[i].at), launches[i].end) << "logged before that Cutdesk had closed";
        EXPECT_EQ(popups[i], CutdeskCommandLine(scratch / "program/cutdesk", keys[i]));
    }
    EXPECT_FALSE(fs::exists(scratch / "gotcha"));
    const std::string log = window->log();
    EXPECT_TRUE(log.starts_with("\r\nEditing: " + keys[0] + "\r\nDone editing '")) << log;
    // Without the pop-up setting no box is shown.
    job.settings.cutdeskPopup = false;
    job.files = {keys[0]};
    ASSERT_TRUE(Run(job));
    EXPECT_EQ(window->count(mainmsg::Popup), 0);
}

TEST_F(JobThreadTest, ACutdeskThatIsMissingOrCannotStartIsLoggedAndTheJobGoesOn)
{
    ScratchDir scratch("nocutdesk");
    const std::vector<std::string> keys = {scratch / "a.key", scratch / "b.key"};
    struct Case {
        const char* name;
        std::string program; // written to <dir>/cutdesk when not empty
        unsigned mode;
        const char* message;
    } cases[] = {
        {"missing", "", 0, "Cutdesk is not there: "},
        {"not executable", "#!/bin/sh\nexit 0\n", 0644, "Cutdesk is not there: "},
        {"no program", "\x01\x02garbage that is no program", 0755,
         "Cutdesk could not be started (Exec format error): "},
        {"a directory", "", 0, "Cutdesk is not there: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = scratch / c.name;
        fs::create_directories(directory);
        if (!c.program.empty()) {
            WriteAll(directory + "/cutdesk", c.program);
            ::chmod((directory + "/cutdesk").c_str(), c.mode);
        } else if (std::string(c.name) == "a directory") {
            fs::create_directories(directory + "/cutdesk");
        }
        JobRequest job;
        job.command = command::Edit;
        job.files = keys;
        job.programDirectory = directory;
        ASSERT_TRUE(Run(job));
        const std::string log = window->log();
        EXPECT_EQ(CountOf(log, c.message), 2u) << log;
        EXPECT_EQ(CountOf(log, "\r\nEditing: "), 2u) << log;
        EXPECT_EQ(log.find("Done editing"), std::string::npos) << log;
        EXPECT_NE(log.find("'" + keys[1] + "' was not edited.\r\n"), std::string::npos) << log;
    }
}

TEST_F(JobThreadTest, AnEditorThatFailsIsReportedAndStillCountsAsEdited)
{
    ScratchDir scratch("failing");
    fs::create_directories(scratch / "program");
    WriteProgram(scratch / "program/cutdesk", "#!/bin/sh\nexit 3\n");
    JobRequest job;
    job.command = command::Edit;
    job.files = {scratch / "a.key"};
    job.programDirectory = scratch / "program";
    ASSERT_TRUE(Run(job));
    EXPECT_EQ(window->log(), "\r\nEditing: " + job.files[0] + "\r\nCutdesk ended with exit code 3.\r\nDone editing '" +
                                 job.files[0] + "'...\r\n");
}

// Files that are no recording: each says why, at any verbosity, and the job
// goes on with the next.
TEST_F(JobThreadTest, FilesThatCannotBeProcessedAreSkippedWithTheirMessages)
{
    ScratchDir scratch("badfiles");
    WriteAll(scratch / "short.ty", "abc");
    std::string noise(3 * 131072, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 11);
    WriteAll(scratch / "noise.ty", noise);
    WriteAll(scratch / "noise2.ty", noise);
    WriteAll(scratch / "bad-cuts.ty", noise);
    WriteAll(scratch / "bad-cuts.ty.cut", "00:01:00.000\n");
    WriteAll(scratch / "a-file", "not a directory");

    for (int verbosity : {0, 2}) {
        SCOPED_TRACE("verbosity " + std::to_string(verbosity));
        JobRequest job;
        job.command = command::Multiplex;
        job.verbosity = verbosity;
        job.files = {scratch / "missing.ty", scratch / "short.ty", scratch / "bad-cuts.ty", scratch / "noise.ty"};
        ASSERT_TRUE(Run(job));
        const std::string log = window->log();
        EXPECT_EQ(CountOf(log, "\r\nMux'ing (with cuts): "), 4u) << log;
        EXPECT_NE(log.find("errno = 2\r\nCannot open the input file: " + (scratch / "missing.ty") + "\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("ERROR: Not enough data in the file to detect type...\r\n"), std::string::npos) << log;
        EXPECT_NE(
            log.find("The cut file of " + (scratch / "bad-cuts.ty") + " cannot be read: the file is skipped.\r\n"),
            std::string::npos)
            << log;
        if (verbosity == 0) {
            EXPECT_NE(log.find("Sorry... Failed to get the first 10 initial chunks...\r\n"), std::string::npos) << log;
        }
        EXPECT_FALSE(fs::exists(scratch / "bad-cuts.mpg")) << "a file with an unreadable cut file is not processed";
    }

    // An output directory that cannot be written.
    JobRequest job;
    job.command = command::Split;
    job.files = {scratch / "noise.ty", scratch / "noise2.ty"};
    job.settings.outputDirectory = scratch / "a-file/";
    ASSERT_TRUE(Run(job));
    EXPECT_EQ(CountOf(window->log(), "Cannout open the output file(s): "), 2u) << window->log();
    EXPECT_NE(window->log().find("Cannout open the output file(s): " + (scratch / "noise2") + "\n"), std::string::npos);
}

} // namespace
} // namespace vexlin::jobs::test
