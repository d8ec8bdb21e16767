// vexlin-net against recsim: list, get (raw, live, double socket, key
// files), delete, its exit codes and its repair reports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/KelpoHarness.h"
#include "tests/e2e/ReportReading.h"
#include "tests/support/RecsimProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace fs = std::filesystem;

namespace {

using kelpo_e2e::ProbedFrames;
using kelpo_e2e::ReadReport;
using kelpo_e2e::ReadText;
using kelpo_e2e::ReportValues;
using vexlin::test::RecsimProcess;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;

// Gives each test two recordings to fetch, both byte copies of one file, which recsim lists as
// Alpha - One and Beta - Two. A test starts recsim with the option that brings out the behaviour
// it is after, runs vexlin-net through Net, and looks at the exit code, the output and the files
// in out. The interrupt test starts the program by hand, since it has to signal it while it runs.
class VexlinNetTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so a test can rely on recording
    // naming a file and on out being there.
    void SetUp() override
    {
        std::string error;
        recording = vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2),
                                                  nullptr, &error);
        ASSERT_FALSE(recording.empty()) << error;
        // The running test's name goes into the directory's name, so the tests of this fixture
        // work under different names.
        temp = std::make_unique<kelpo_e2e::TempDir>(
            std::string("vexlin_net_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = temp->path();
        fs::create_directories(root / "served");
        fs::create_directories(root / "out");
        // Copies, because the delete test has recsim remove a served file, while recording stays
        // the reference the downloads are compared with.
        fs::copy_file(recording, root / "served" / "Alpha-One.ty");
        fs::copy_file(recording, root / "served" / "Beta-Two.ty");
    }
    // Each call is one complete vexlin-net command, so nothing carries over from one call to the
    // next but the files and the server's state.
    RunResult Net(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {std::string(VEXLIN_BIN_DIR) + "/vexlin-net"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all);
    }

    std::string recording;
    std::unique_ptr<kelpo_e2e::TempDir> temp;
    fs::path root;
};

// One session whose steps build on each other: the first get leaves Alpha-One.ty in out for the
// repeated get to step around, and the delete follows the downloads because it changes the numbers
// on the list.
TEST_F(VexlinNetTest, ListGetAndDelete)
{
    // With --delete-files a DELETE also removes the file from served, which the check after the
    // delete relies on.
    RecsimProcess server((root / "served").string(), {"--delete-files"});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);

    RunResult list = Net({host, "list"});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    // The number in front is what get and delete take. A title has spaces around its hyphen where
    // the file name has none: Alpha-One.ty is listed as Alpha - One.
    const size_t alpha = list.output.find("  1  Alpha - One  ");
    const size_t beta = list.output.find("  2  Beta - Two  ");
    ASSERT_NE(alpha, std::string::npos) << list.output;
    ASSERT_NE(beta, std::string::npos) << list.output;
    EXPECT_NE(list.output.find(" MB\n", alpha), std::string::npos) << "the size ends the line";
    EXPECT_NE(list.output.find("Getting RecList data...\n"), std::string::npos) << "the log lines, line feeds only";

    const std::string out = (root / "out").string();
    RunResult get = Net({host, "get", "1", "2", "-o", out, "--keys"});
    ASSERT_EQ(get.exitCode, 0) << get.output;
    // One reference does for both downloads, as SetUp copied the same recording twice; a raw
    // download has to match it to the byte.
    const std::string whole = ReadText(recording);
    EXPECT_EQ(ReadText(root / "out" / "Alpha-One.ty"), whole);
    EXPECT_EQ(ReadText(root / "out" / "Beta-Two.ty"), whole);
    EXPECT_TRUE(fs::file_size(root / "out" / "Beta-Two.key") > 0);
    EXPECT_NE(get.output.find(out + "/Alpha-One.ty\n" ), std::string::npos) << get.output;

    // The muxed output has an extension of its own, so it lands as Beta-Two.mpg beside the
    // Beta-Two.ty of the get before.
    RunResult live = Net({host, "get", "2", "-o", out, "--live", "mux", "--double-socket"});
    ASSERT_EQ(live.exitCode, 0) << live.output;
    // A lower bound and no comparison, because the muxed file is a conversion and has no reference
    // here.
    EXPECT_GT(fs::file_size(root / "out" / "Beta-Two.mpg"), 100000u);
    // The first get holds the name Alpha-One.ty, so this one has to come out as Alpha-One-1.ty
    // with the same bytes.
    RunResult again = Net({host, "get", "1", "-o", out});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(ReadText(root / "out" / "Alpha-One-1.ty"), whole) << "the first download is kept";

    RunResult del = Net({host, "delete", "1"});
    ASSERT_EQ(del.exitCode, 0) << del.output;
    EXPECT_NE(del.output.find("Deleting 'Alpha-One'... \n"), std::string::npos) << del.output;
    EXPECT_FALSE(fs::exists(root / "served" / "Alpha-One.ty"));
    // Numbers are places on the current list and do not stay with a recording: with the first
    // entry gone, Beta - Two moves from 2 to 1.
    list = Net({host, "list"});
    EXPECT_NE(list.output.find("  1  Beta - Two  "), std::string::npos) << list.output;
    EXPECT_EQ(list.output.find("Alpha"), std::string::npos);
}

// Runs one command per row and checks its exit code and a piece of its output. A mistake in the
// arguments gives 2, a request for help gives 0 even behind a complete command, and a job that was
// understood but could not be done gives 1.
TEST_F(VexlinNetTest, ExitCodes)
{
    // The close cuts a download inside a chunk, which the row about the 37856 bytes needs: 300000
    // bytes hold two chunks of 131072, together 262144, and 37856 are left over.
    RecsimProcess server((root / "served").string(), {"--close-after", "300000"});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    const std::string out = (root / "out").string();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // Searched for as a substring, so the rest of the output is free to differ.
        std::string says;
    } cases[] = {
        {{}, 2, "usage: vexlin-net HOST[:PORT] list"},
        {{"-h"}, 0, "usage: vexlin-net HOST[:PORT] list"},
        {{"--help"}, 0, "Exit status: 0 all done"},
        {{host, "get", "1", "-h"}, 0, "usage: vexlin-net HOST[:PORT] list"},
        {{host}, 2, "a server and a command are needed"},
        {{host, "fetch"}, 2, "unknown command fetch"},
        {{host, "get"}, 2, "which recordings?"},
        {{host, "get", "x1"}, 2, "not a recording number: x1"},
        {{"127.0.0.1:99999", "list"}, 2, "the server is HOST or HOST:PORT"},
        {{host, "get", "1", "--live", "vob"}, 2, "--live takes kelpo or mux"},
        {{host, "get", "1", "--live", "kelpo", "--keys"}, 2, "--keys goes with .ty downloads"},
        {{host, "get", "7", "-o", out}, 1, "no recording 7 on the list (it holds 2)"},
        {{host, "get", "1", "-o", out}, 1, "The last 37856 bytes are no whole chunk and were not written."},
        {{host, "get", "1", "-o", (root / "missing").string()}, 1, "Could not open an output file!"},
        {{"127.0.0.1:1", "list"}, 1, "ERROR: Failed to Connect!"},
    };
    for (const Case& c : cases) {
        RunResult result = Net(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
}

// A list entry without an FSID (or part list) is named and not asked for;
// the command fails.
TEST_F(VexlinNetTest, EntriesWithoutAnFsidAreNotAskedFor)
{
    // The first entry on this list is one without an FSID, so asking for number 1 makes both
    // commands stop on it.
    RecsimProcess server((root / "served").string(), {"--malformed-list"});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    RunResult del = Net({host, "delete", "1"});
    EXPECT_EQ(del.exitCode, 1) << del.output;
    EXPECT_NE(del.output.find("'a value that never ends' has no FSID on the list: it cannot be deleted.\n"),
              std::string::npos)
        << del.output;
    // The exit code and the message do not tell whether a request went out before them; the log
    // does.
    EXPECT_EQ(del.output.find("Connected...\n\n\n"), std::string::npos) << "no DELETE sent";
    RunResult get = Net({host, "get", "1", "-o", (root / "out").string()});
    EXPECT_EQ(get.exitCode, 1) << get.output;
    EXPECT_NE(get.output.find("The recording has no FSID of its parts on the list: it cannot be downloaded.\n"),
              std::string::npos)
        << get.output;
    // Not even an empty output file may be left behind.
    EXPECT_TRUE(fs::is_empty(root / "out"));
}

// Ctrl-C during a download: the download ends with its whole chunks kept,
// the rest is skipped, and the last line says it was interrupted.
TEST_F(VexlinNetTest, AnInterruptedDownloadSaysSoLast)
{
    // Slows the transfer down, so that the signal arrives while the recording is still coming in.
    RecsimProcess server((root / "served").string(), {"--rate", "4000000"});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    const std::string program = std::string(VEXLIN_BIN_DIR) + "/vexlin-net";
    // In the first row a second recording is waiting, so the last line counts the 1 that was
    // skipped. In the second nothing is left to skip, and the last line speaks of the download
    // that was cut short.
    struct Case {
        std::vector<std::string> options;
        const char* file;
        const char* last;
    } cases[] = {
        {{"get", "1", "2"}, "Alpha-One.ty", "vexlin-net: interrupted: 1 more recording not downloaded"},
        {{"get", "1", "--live", "kelpo"}, "Alpha-One.m2v",
         "vexlin-net: 1 (Alpha-One) was interrupted: its output ends where the transfer stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts each row from an empty directory, so that the file the loop below waits for can
        // only come from this row's run.
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        const std::string errors = (root / "errors.txt").string();
        std::vector<std::string> args = {program, host};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", (root / "out").string()});
        // execv takes char pointers, so argv points into the strings of args. These must not
        // change from here on, and the list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Forked by hand because the child's pid is needed while it runs. The strings are built
        // before the fork, which leaves the child little more than system calls up to execv.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // Stderr gets a file to itself, so the last line found there cannot be one from stdout. If
        // execv fails, _exit ends the child without the test program's own exit handling, and 127
        // fails the check for 1 below.
        if (child == 0) {
            const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(file, STDERR_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Interrupted once the transfer is under way.
        const fs::path partial = root / "out" / c.file;
        // Looks every 25 ms for up to 400 rounds, about 10 seconds, and the signal is sent even if
        // the time runs out. The existence check stands first because file_size throws on a
        // missing file. In a raw download 300000 bytes are past two whole chunks.
        for (int i = 0; i < 400 && !(fs::exists(partial) && fs::file_size(partial) >= 300000); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ::kill(child, SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // It has to be an exit and not a death by the signal: the program must catch SIGINT to
        // write its last line.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        std::string text = ReadText(errors);
        // With a newline left at the end, the last line taken below would be empty.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        // If the text is a single line, rfind gives npos and npos + 1 wraps to 0, so substr
        // returns all of it.
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.last) << text;
        // For the first row this is the skipped recording, whose file must not even have been
        // created.
        EXPECT_FALSE(fs::exists(root / "out" / "Beta-Two.ty"));
    }
}

// --report: one report per download, named after it, with the live run's
// figures and the frames ffprobe counts in its files, a raw download's
// transfer (and its key file run's chunks); and a report directory that
// cannot be written.
TEST_F(VexlinNetTest, OneReportPerDownloadNamedAfterIt)
{
    // Checked here and not in SetUp, so that without these tools just this test is skipped.
    for (const char* tool : {"ffprobe", "python3"})
        if (!vexlin::test::OnPath(tool))
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    vexlin::test::BuildOptions options = vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2);
    options.seconds = 6;
    options.duplicateChunks = {4};
    std::string error;
    const std::string damaged = vexlin::test::CachedRecording(options, nullptr, &error);
    ASSERT_FALSE(damaged.empty()) << error;
    // SetUp has already put a recording under this name, and copy_file fails on an existing target
    // unless told to overwrite it. The exchange is made before recsim starts.
    fs::copy_file(damaged, root / "served" / "Alpha-One.ty", fs::copy_options::overwrite_existing);
    fs::create_directories(root / "reports");

    RecsimProcess server((root / "served").string(), {});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    const std::string out = (root / "out").string(), reports = (root / "reports").string();

    RunResult live = Net({host, "get", "1", "-o", out, "--live", "kelpo", "--report", reports});
    ASSERT_EQ(live.exitCode, 0) << live.output;
    ReportValues report = ReadReport((root / "reports" / "Alpha-One.report.json").string());
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.bytes("program"), "vexlin-net");
    EXPECT_EQ(report.bytes("result"), "complete");
    EXPECT_EQ(report.number("exitStatus"), 0);
    EXPECT_EQ(report.bytes("download.title"), "Alpha - One");
    EXPECT_EQ(report.text("download.complete"), "true");
    EXPECT_EQ(report.number("download.bytesReceived"), static_cast<long long>(fs::file_size(damaged)));
    EXPECT_EQ(report.number("chunks.read"), static_cast<long long>(fs::file_size(damaged) / 131072));
    EXPECT_EQ(report.number("chunks.duplicate"), 1);
    const std::string video = (root / "out" / "Alpha-One.m2v").string();
    const std::string audio = (root / "out" / "Alpha-One.m2a").string();
    EXPECT_EQ(report.bytes("outputs.0.path"), video);
    EXPECT_EQ(report.bytes("outputs.1.path"), audio);
    EXPECT_EQ(report.number("streams.video.kept"), ProbedFrames(video, "video"));
    EXPECT_EQ(report.number("streams.audio.kept"), ProbedFrames(audio, "audio"));

    // A raw download makes no conversion run; with --keys its key file run
    // counts the chunks. The second download's files are numbered, and so
    // is its report.
    RunResult raw = Net({host, "get", "1", "-o", out, "--keys", "--report", reports});
    ASSERT_EQ(raw.exitCode, 0) << raw.output;
    // Read again after the second run: it must still hold the live run's result, where a raw run's
    // report has null.
    report = ReadReport((root / "reports" / "Alpha-One.report.json").string());
    EXPECT_EQ(report.bytes("result"), "complete") << "the first report is kept";
    report = ReadReport((root / "reports" / "Alpha-One-1.report.json").string());
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.text("result"), "null");
    EXPECT_EQ(report.number("download.chunksWritten"), static_cast<long long>(fs::file_size(damaged) / 131072));
    // Numbering goes by the names in use: the live run made .m2v and .m2a, so the raw pair keeps
    // the plain name, while the report, whose name was taken, gets -1.
    EXPECT_EQ(report.bytes("outputs.0.path"), (root / "out" / "Alpha-One.ty").string());
    EXPECT_EQ(report.bytes("outputs.1.path"), (root / "out" / "Alpha-One.key").string());
    EXPECT_EQ(report.number("chunks.read"), static_cast<long long>(fs::file_size(damaged) / 131072));
    EXPECT_EQ(report.number("chunks.duplicate"), 1);
}

TEST_F(VexlinNetTest, DirectoryThatCannotTakeTheReports)
{
    RecsimProcess server((root / "served").string(), {});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    // A missing directory is not created for the user, and a file in its place is turned down the
    // same way. Both give 1, the code for a job that cannot be done, and not the 2 of a mistake in
    // the arguments.
    for (const fs::path& directory : {root / "missing", root / "served" / "Alpha-One.ty"}) {
        SCOPED_TRACE(directory.string());
        RunResult run = Net({host, "get", "1", "-o", (root / "out").string(), "--report", directory.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("vexlin-net: Cannot write the reports into " + directory.string() + ": "),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(fs::is_empty(root / "out")) << "nothing is downloaded";
    }
}

} // namespace
