// vexlin-net get --report against recsim: one report per download, named
// after it, with the live run's figures and the frames ffprobe counts in its
// files, a raw download's transfer (and its key file run's chunks), and a
// report directory that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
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
using kelpo_e2e::ReportValues;
using vexlin::test::RecsimProcess;
using vexlin::test::RunProgram;
using vexlin::test::RunResult;

// Puts one short recording with a duplicated chunk into a fresh directory tree: served is what
// recsim offers, out takes the downloads and reports the reports. Each test starts a recsim of its
// own on served and runs the built vexlin-net against it through Net.
class VexlinNetReport : public ::testing::Test {
protected:
    // A skip or a failed assertion here returns from SetUp, and gtest then leaves the test body
    // out, so the tests can count on the tools, the recording and the directories.
    void SetUp() override
    {
        for (const char* tool : {"ffprobe", "python3"})
            if (!vexlin::test::OnPath(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
        vexlin::test::BuildOptions options = vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2);
        options.seconds = 6;
        // With this one chunk listed, both reports must give chunks.duplicate as 1, which a
        // counter that was never touched would not show.
        options.duplicateChunks = {4};
        std::string error;
        recording = vexlin::test::CachedRecording(options, nullptr, &error);
        ASSERT_FALSE(recording.empty()) << error;
        temp = std::make_unique<kelpo_e2e::TempDir>("vexlin_net_report");
        root = temp->path();
        fs::create_directories(root / "served");
        fs::create_directories(root / "out");
        fs::create_directories(root / "reports");
        // The expected byte and chunk counts are taken from the size of recording, which this copy
        // shares.
        fs::copy_file(recording, root / "served" / "Alpha-One.ty");
    }
    // Runs one whole vexlin-net command; args leave out the program's own path, which is put in
    // front here.
    RunResult Net(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {std::string(VEXLIN_BIN_DIR) + "/vexlin-net"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(all);
    }

    std::string recording;
    // Held by pointer because it is made in SetUp, after the tools and the recording are known to
    // be there.
    std::unique_ptr<kelpo_e2e::TempDir> temp;
    fs::path root;
};

// Two downloads of one recording share out and reports, and their order matters: the live run
// takes the plain report name, which pushes the raw run's report to Alpha-One-1.
TEST_F(VexlinNetReport, OneReportPerDownloadNamedAfterIt)
{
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
    EXPECT_EQ(report.number("download.bytesReceived"), static_cast<long long>(fs::file_size(recording)));
    // A chunk is 131072 bytes, so a recording of 1310720 bytes, for example, has to be reported as
    // 10 chunks.
    EXPECT_EQ(report.number("chunks.read"), static_cast<long long>(fs::file_size(recording) / 131072));
    EXPECT_EQ(report.number("chunks.duplicate"), 1);
    const std::string video = (root / "out" / "Alpha-One.m2v").string();
    const std::string audio = (root / "out" / "Alpha-One.m2a").string();
    EXPECT_EQ(report.bytes("outputs.0.path"), video);
    EXPECT_EQ(report.bytes("outputs.1.path"), audio);
    // The frames are counted in the written files by ffprobe, so the report is held against the
    // output itself and not against vexlin-net's own counting.
    EXPECT_EQ(report.number("streams.video.kept"), ProbedFrames(video, "video"));
    EXPECT_EQ(report.number("streams.audio.kept"), ProbedFrames(audio, "audio"));

    // A raw download makes no conversion run; with --keys its key file run
    // counts the chunks. The second download's files are numbered, and so
    // is its report.
    RunResult raw = Net({host, "get", "1", "-o", out, "--keys", "--report", reports});
    ASSERT_EQ(raw.exitCode, 0) << raw.output;
    report = ReadReport((root / "reports" / "Alpha-One.report.json").string());
    EXPECT_EQ(report.bytes("result"), "complete") << "the first report is kept";
    report = ReadReport((root / "reports" / "Alpha-One-1.report.json").string());
    ASSERT_EQ(report.error, "");
    EXPECT_EQ(report.text("result"), "null");
    EXPECT_EQ(report.number("download.chunksWritten"), static_cast<long long>(fs::file_size(recording) / 131072));
    // The live run wrote .m2v and .m2a, so the .ty and .key names are still free and carry no
    // number.
    EXPECT_EQ(report.bytes("outputs.0.path"), (root / "out" / "Alpha-One.ty").string());
    EXPECT_EQ(report.bytes("outputs.1.path"), (root / "out" / "Alpha-One.key").string());
    EXPECT_EQ(report.number("chunks.read"), static_cast<long long>(fs::file_size(recording) / 131072));
    EXPECT_EQ(report.number("chunks.duplicate"), 1);
}

TEST_F(VexlinNetReport, DirectoryThatCannotTakeTheReports)
{
    RecsimProcess server((root / "served").string(), {});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const std::string host = "127.0.0.1:" + std::to_string(server.port);
    // One path has nothing there, the other is a regular file; neither can hold a report.
    for (const fs::path& directory : {root / "missing", root / "served" / "Alpha-One.ty"}) {
        SCOPED_TRACE(directory.string());
        RunResult run = Net({host, "get", "1", "-o", (root / "out").string(), "--report", directory.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("vexlin-net: Cannot write the reports into " + directory.string() + ": "),
                  std::string::npos)
            << run.output;
        // An empty out shows that the report directory is tried before an output file is created.
        EXPECT_TRUE(fs::is_empty(root / "out")) << "nothing is downloaded";
    }
}

} // namespace
