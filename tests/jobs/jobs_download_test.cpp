// Get and Get Parts through the job thread against recsim on loopback: the
// files byte for byte as served, Abort during the second of three, the parts
// of the 300th entry, the key file made after a download, and the ways a
// download goes wrong (a local directory that is not there or cannot be
// written, a recording that is no TyStream): messages, no crash, and the
// controls come back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/net/ServerClient.h"
#include "tests/jobs/JobHarness.h"
#include "tests/net/RecordingReport.h"
#include "tests/support/RecsimProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::jobs::test {
namespace {

using vexlin::test::RecsimProcess;

constexpr uint64_t kChunk = 131072;

class DownloadJobTest : public JobFixture {
protected:
    DownloadJobTest() : scratch("download")
    {
        fs::create_directories(scratch / "served");
        fs::create_directories(scratch / "local");
    }

    // recsim serving the served directory; the list it gives.
    bool Start(const std::vector<std::string>& options = {})
    {
        server = std::make_unique<RecsimProcess>(scratch / "served", options);
        if (server->port == 0) {
            ADD_FAILURE() << server->firstLine;
            return false;
        }
        net::test::RecordingReport report;
        if (net::fetch_show_list({"127.0.0.1", server->port}, &list, report) != 0) {
            ADD_FAILURE() << report.logText;
            return false;
        }
        return true;
    }

    // A Get of the list entries at `indexes`, into the local directory.
    JobRequest Get(const std::vector<size_t>& indexes, int networkMode = 1) const
    {
        JobRequest job;
        job.command = command::Get;
        for (size_t index : indexes) {
            job.shows.push_back(list.entries[index]);
            job.indexes.push_back(index);
        }
        job.address = "127.0.0.1";
        job.serverPort = server->port;
        job.downloadDirectory = scratch / "local/";
        job.settings.networkMode = networkMode;
        return job;
    }

    ScratchDir scratch;
    std::unique_ptr<RecsimProcess> server;
    net::ShowList list;
};

TEST_F(DownloadJobTest, GetOfTwoRecordingsWritesThemAsServedWithTheirKeyFiles)
{
    const std::string recording = SeriesRecording();
    ASSERT_FALSE(recording.empty());
    fs::copy_file(recording, scratch / "served/Alpha-One.ty");
    WriteAll(scratch / "served/Beta-Two.ty", ReadText(recording).substr(0, 40 * kChunk));
    ASSERT_TRUE(Start());
    ASSERT_EQ(list.count, 2u);

    JobRequest job = Get({0, 1});
    job.settings.autoKeys = true;
    ASSERT_TRUE(Run(job));
    EXPECT_TRUE(ReadText(scratch / "local/Alpha-One.ty") == ReadText(scratch / "served/Alpha-One.ty"));
    EXPECT_TRUE(ReadText(scratch / "local/Beta-Two.ty") == ReadText(scratch / "served/Beta-Two.ty"));

    // Each download is followed by its key file, what kelpo -k makes of it.
    const std::string log = window->log();
    for (const char* name : {"Alpha-One", "Beta-Two"}) {
        const std::string local = scratch / (std::string("local/") + name);
        EXPECT_NE(log.find("Generating KeyFrame File: " + local + ".ty\r\n"), std::string::npos) << log;
        const auto kelpo = vexlin::test::RunProgram(
            {std::string(VEXLIN_BIN_DIR) + "/kelpo", "-k", local + ".ty", scratch / "kelpo", "unused"});
        ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
        EXPECT_TRUE(ReadText(local + ".key") == ReadText(scratch / "kelpo.key")) << name;
        fs::remove(scratch / "kelpo.key");
    }
    EXPECT_LT(log.find("Name = '" + (scratch / "local/Alpha-One")),
              log.find("Name = '" + (scratch / "local/Beta-Two")));
    EXPECT_EQ(CountOf(log, "\tConnected...\r\n"), 2u);
    EXPECT_GE(window->count(mainmsg::FreeSpace), 2);
    const auto received = window->received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[received.size() - 2].message, mainmsg::Enable);
    EXPECT_EQ(received.back().message, mainmsg::GetCaption);
}

TEST_F(DownloadJobTest, AbortDuringTheSecondOfThreeEndsItWithItsSummaryAndStartsNoThird)
{
    const std::string recording = SeriesRecording();
    ASSERT_FALSE(recording.empty());
    for (const char* name : {"A-First.ty", "B-Second.ty", "C-Third.ty"})
        fs::copy_file(recording, scratch / (std::string("served/") + name));
    // Slow enough that the second is still arriving when Abort comes.
    ASSERT_TRUE(Start({"--rate", "8000000"}));
    ASSERT_EQ(list.count, 3u);

    // Abort, as the window does it, at the second recording's first MiB.
    bool secondStarted = false, aborted = false;
    window->onMessage = [&](const Received& received) {
        if (received.message == mainmsg::Log && received.text.find("B-Second'") != std::string::npos)
            secondStarted = true;
        if (secondStarted && !aborted && received.message == mainmsg::Status &&
            received.text.starts_with("looping total = 1 mbytes")) {
            aborted = true;
            engine().runFlag = 0;
            engine().abortAll = 1;
        }
    };
    ASSERT_TRUE(Run(Get({0, 1, 2})));
    ASSERT_TRUE(aborted);

    const std::string log = window->log();
    const size_t second = log.find("B-Second'");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(log.find("\r\n\tDiffTime = ", second), std::string::npos) << log;
    EXPECT_NE(log.find("\ttotal = ", second), std::string::npos) << log;
    EXPECT_EQ(log.find("C-Third"), std::string::npos) << "the third was started:\n" << log;
    EXPECT_FALSE(fs::exists(scratch / "local/C-Third.ty"));
    EXPECT_TRUE(ReadText(scratch / "local/A-First.ty") == ReadText(recording));
    const uint64_t kept = fs::file_size(scratch / "local/B-Second.ty");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, fs::file_size(recording));
    EXPECT_EQ(kept % kChunk, 0u) << "whole chunks only";
    EXPECT_TRUE(ReadText(scratch / "local/B-Second.ty") == ReadText(recording).substr(0, kept));
    EXPECT_EQ(window->received().back().message, mainmsg::GetCaption);
    // The flags are back for the next job.
    EXPECT_EQ(engine().runFlag, 1);
    EXPECT_EQ(engine().abortAll, 0);
}

TEST_F(DownloadJobTest, GetPartsOfTheThreeHundredthEntryDownloadsItsPartsUnderItsName)
{
    // 300 small recordings; each holds its own number in every byte.
    for (int i = 1; i <= 300; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "served/Show-Episode %03d.ty", i);
        WriteAll(scratch / name, std::string(2 * kChunk, char(i)));
    }
    ASSERT_TRUE(Start());
    ASSERT_EQ(list.count, 300u);
    const net::ShowEntry& entry = list.entries[299];
    ASSERT_EQ(entry.episodeTitle, "Episode 300");

    JobRequest job;
    job.command = command::GetParts;
    job.shows = {entry};
    job.indexes = {299};
    job.partList = entry.tyStream;
    job.address = "127.0.0.1";
    job.serverPort = server->port;
    job.downloadDirectory = scratch / "local/";
    ASSERT_TRUE(Run(job));
    EXPECT_TRUE(ReadText(scratch / "local/Show-Episode 300.ty") == std::string(2 * kChunk, char(300)));
    EXPECT_NE(window->log().find("\tfsIDs = '" + entry.tyStream + "'\r\n"), std::string::npos) << window->log();
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "local"), fs::directory_iterator()), 1);
}

// The local directory is not there, or is a file: every recording says so
// and the job goes on to the next; the live download's writer that cannot
// open is one of them (it never ends the program).
TEST_F(DownloadJobTest, ALocalDirectoryThatCannotTakeTheFilesIsReportedForEachRecording)
{
    WriteAll(scratch / "served/A-One.ty", std::string(3 * kChunk, 'a'));
    WriteAll(scratch / "served/B-Two.ty", std::string(3 * kChunk, 'b'));
    WriteAll(scratch / "a-file", "not a directory");
    ASSERT_TRUE(Start());
    struct Case {
        std::string directory;
        int networkMode;
        const char* message;
    } cases[] = {
        {scratch / "missing/", 1, "Could not open an output file!\n"},
        {scratch / "a-file/", 1, "Could not open an output file!\n"},
        {scratch / "missing/", 2, "Cannout open the output file(s): "},
        {scratch / "a-file/", 0, "Cannout open the output file(s): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " in network mode " + std::to_string(c.networkMode));
        JobRequest job = Get({0, 1}, c.networkMode);
        job.downloadDirectory = c.directory;
        ASSERT_TRUE(Run(job));
        const std::string log = window->log();
        EXPECT_EQ(CountOf(log, c.message), 2u) << log;
        EXPECT_EQ(CountOf(log, "\tConnected...\r\n"), 2u) << log;
    }
    EXPECT_TRUE(server->alive());
}

TEST_F(DownloadJobTest, ARecordingThatIsNoTyStreamEndsWithAMessageInEveryMode)
{
    std::string noise(12 * kChunk, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    WriteAll(scratch / "served/Noise-Show.ty", noise);
    ASSERT_TRUE(Start());
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("network mode " + std::to_string(mode));
        JobRequest job = Get({0}, mode);
        job.settings.autoKeys = true; // a raw download's key file meets it too
        ASSERT_TRUE(Run(job));
        const std::string log = window->log();
        EXPECT_NE(log.find("\tConnected...\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Sorry... Failed to get the first 10 initial chunks...\r\n"), std::string::npos) << log;
        if (mode == 1) {
            // Stored as it came: a raw download does not look inside.
            EXPECT_TRUE(ReadText(scratch / "local/Noise-Show.ty") == noise);
            EXPECT_NE(log.find("Generating KeyFrame File: "), std::string::npos) << log;
            fs::remove(scratch / "local/Noise-Show.ty");
        }
        // A live download leaves no empty output behind.
        if (mode != 1) {
            EXPECT_TRUE(fs::is_empty(scratch.path() / "local"));
        }
        fs::remove_all(scratch / "local");
        fs::create_directories(scratch / "local");
    }
    EXPECT_TRUE(server->alive());
}

} // namespace
} // namespace vexlin::jobs::test
