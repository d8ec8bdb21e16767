// Ctrl-C on a live download whose server went silent: one SIGINT ends
// vexlin-net within a second, exit 1, with a last line that says the
// recording did not arrive and no empty output left behind; also while it
// waits for the server to open the data connection (double socket).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/KelpoHarness.h"
#include "tests/support/RecsimProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using vexlin::test::RecsimProcess;

// vexlin-net started in the background, its output into a file.
class Background {
public:
    Background(const std::vector<std::string>& args, const fs::path& outputFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void interrupt() const { ::kill(pid_, SIGINT); }
    // The exit code once it ended within `limit`; -1 when it had to be
    // killed, -2 when a signal ended it.
    int wait(std::chrono::milliseconds limit)
    {
        const auto giveUp = Clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > giveUp) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

private:
    pid_t pid_ = -1;
};

// Waits until the server's log holds `text` (at most ten seconds).
bool WaitForLog(RecsimProcess& server, const std::string& text)
{
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (server.log().find(text) == std::string::npos) {
        if (Clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string LastLine(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    const size_t start = trimmed.find_last_of('\n');
    return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

struct InterruptCase {
    const char* name;
    std::vector<std::string> serverFaults;
    std::vector<std::string> getOptions;
    const char* serverLogSays; // the server reached the point where it waits
    const char* outputSays;    // what vexlin-net said about the stop
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

class LiveInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(LiveInterrupt, OneSigintEndsTheDownloadAtOnce)
{
    const InterruptCase& c = GetParam();
    std::string error;
    const std::string recording =
        vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr, &error);
    ASSERT_FALSE(recording.empty()) << error;
    kelpo_e2e::TempDir temp(std::string("vexlin_net_interrupt_") + c.name);
    const fs::path root = temp.path();
    fs::create_directories(root / "served");
    fs::create_directories(root / "out");
    fs::copy_file(recording, root / "served" / "Alpha-One.ty");

    RecsimProcess server((root / "served").string(), c.serverFaults);
    ASSERT_NE(server.port, 0) << server.firstLine;
    std::vector<std::string> args = {std::string(VEXLIN_BIN_DIR) + "/vexlin-net",
                                     "127.0.0.1:" + std::to_string(server.port), "get", "1", "-o",
                                     (root / "out").string(), "--live", "kelpo"};
    args.insert(args.end(), c.getOptions.begin(), c.getOptions.end());
    Background net(args, root / "output.txt");
    ASSERT_TRUE(net.started());
    ASSERT_TRUE(WaitForLog(server, c.serverLogSays)) << server.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside the wait

    const auto sent = Clock::now();
    net.interrupt();
    const int exitCode = net.wait(std::chrono::seconds(5));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    const std::string output = kelpo_e2e::ReadText(root / "output.txt");
    EXPECT_EQ(exitCode, 1) << output;
    EXPECT_LT(took.count(), 1000) << output;
    EXPECT_NE(output.find(c.outputSays), std::string::npos) << output;
    EXPECT_NE(LastLine(output).find("vexlin-net: 1 (Alpha-One)"), std::string::npos) << output;
    for (const fs::directory_entry& file : fs::directory_iterator(root / "out"))
        EXPECT_GT(fs::file_size(file.path()), 0u) << file.path() << " is left empty";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveInterrupt,
    ::testing::Values(
        // Silent from the fourth chunk on: the analysis waits for its ten.
        InterruptCase{"SilentDuringTheAnalysis", {"--silent-after", "393216"}, {}, "silent after 393216 bytes",
                      "The download was stopped before its first 10 chunks arrived."},
        InterruptCase{"NoConnectBack", {"--no-connect-back"}, {"--double-socket"}, "not connecting back",
                      "The wait for the data connection was stopped."}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

// A server that ends the recording inside the first ten chunks: the
// analysis fails and the outputs it had opened go again.
TEST(LiveDownload, EndingDuringTheAnalysisLeavesNoEmptyFile)
{
    std::string error;
    const std::string recording =
        vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr, &error);
    ASSERT_FALSE(recording.empty()) << error;
    kelpo_e2e::TempDir temp("vexlin_net_short_live");
    const fs::path root = temp.path();
    fs::create_directories(root / "served");
    fs::create_directories(root / "out");
    fs::copy_file(recording, root / "served" / "Alpha-One.ty");
    RecsimProcess server((root / "served").string(), {"--close-after", "300000"});
    ASSERT_NE(server.port, 0) << server.firstLine;
    for (const char* mode : {"kelpo", "mux"}) {
        const vexlin::test::RunResult run = vexlin::test::RunProgram(
            {std::string(VEXLIN_BIN_DIR) + "/vexlin-net", "127.0.0.1:" + std::to_string(server.port), "get", "1",
             "-o", (root / "out").string(), "--live", mode});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Failed to get the first 10 initial chunks"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_empty(root / "out")) << mode << ": files left\n" << run.output;
    }
}

} // namespace
