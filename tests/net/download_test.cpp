// Downloads end to end: recsim serving builder recordings on loopback (and a
// stand-in server where a test needs exact control), raw and live, single
// and double socket, Abort and Pause, and the ways a transfer goes wrong.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/Download.h"
#include "desktop/net/ServerClient.h"
#include "desktop/net/TransferMeter.h"
#include "engine/core/Engine.h"
#include "tests/e2e/KelpoHarness.h"
#include "tests/net/CommandRecorder.h"
#include "tests/net/RecordingReport.h"
#include "tests/support/RecsimProcess.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TyBuilder.h"

namespace fs = std::filesystem;

namespace vexlin::net {
namespace {

using test::CommandRecorder;
using test::PortOf;
using test::RefusingPort;
using test::RecordingReport;
using kelpo_e2e::ReadText;
using vexlin::test::RecsimProcess;

// Size of the chunks in which a raw download reaches the disk. The expected file lengths and
// partial byte counts below are derived from it, for example 5 * 131072 + 1000 = 656360 bytes
// received with 1000 left over.
constexpr uint64_t kChunk = 131072;

// Counts this process's descriptors through procfs. The directory handle that the iterator opens
// is listed too, so the number means something only when compared with another count taken by this
// same function.
int OpenDescriptors()
{
    int count = 0;
    // The cast to void uses the loop variable so that no unused-variable warning appears; the
    // comma operator then does the counting.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        (void)entry, ++count;
    return count;
}

// An empty path stands for failure. The EXPECT records the reason but does not stop the caller, so
// SetUp checks the path again with a fatal assertion.
std::string SeriesRecording()
{
    std::string error;
    const std::string path =
        vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2), nullptr, &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

// Runs `download` on a thread, clears the run flag once `ready` says so (or
// after ten seconds) and waits for the download to end: its outcome, and how
// long it took to end after the flag was cleared.
struct Aborted {
    DownloadOutcome outcome;
    std::chrono::steady_clock::duration afterAbort{};
};
// `ready` is polled on the calling thread while the download runs on its own. The run flag stays 0
// on return, so a caller that downloads again in the same test has to set it back to 1 first.
Aborted AbortWhen(const std::function<DownloadOutcome()>& download, const std::function<bool()>& ready)
{
    Aborted result;
    std::thread transfer([&] { result.outcome = download(); });
    // 400 polls of 25 ms make up the ten seconds. Running out is no failure here: the flag is
    // cleared all the same, and the caller's checks on the outcome show that the awaited state was
    // not reached.
    for (int i = 0; i < 400 && !ready(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Taken just before the flag is cleared, so the measured time covers the download's whole way
    // out, including the end of its thread.
    const auto abortAt = std::chrono::steady_clock::now();
    engine().runFlag = 0;
    // The thread writes result.outcome without a lock; the join is what makes it valid to read
    // afterwards.
    transfer.join();
    result.afterAbort = std::chrono::steady_clock::now() - abortAt;
    return result;
}

// The existence test has to come first: file_size throws for a missing path, and this is polled
// before the download has created its output.
bool HoldsAtLeast(const fs::path& path, uint64_t bytes) { return fs::exists(path) && fs::file_size(path) >= bytes; }

// Makes an entry without asking a server for its list. The same id goes into tyStream and fsid,
// and the default title and episode lead to the file name Show-Pilot.
ShowEntry EntryFor(const std::string& fsid, const std::string& title = "Show", const std::string& episode = "Pilot")
{
    ShowEntry entry;
    entry.title = title;
    entry.episodeTitle = episode;
    entry.tyStream = fsid;
    entry.fsid = fsid;
    entry.totalSize = "12";
    return entry;
}

// Gives each test its own directory tree, with `served` as the server's input and `out` as the
// download's target, and puts the engine's run and pause flags in a known state. Tests either call
// Serve and then Start, which also fills `entry`, or create a server themselves and keep a local
// entry.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = SeriesRecording();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // source recording.
        ASSERT_FALSE(recording.empty());
        // The directory carries the running test's name, which keeps the trees of different tests
        // apart.
        temp = std::make_unique<kelpo_e2e::TempDir>(
            std::string("net_download_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = temp->path();
        served = root / "served";
        out = root / "out";
        fs::create_directories(served);
        fs::create_directories(out);
        // The flags belong to the engine and not to the fixture, so a test that aborted or paused
        // would otherwise pass its state on to the next one.
        engine().runFlag = 1;
        engine().pauseFlag = 0;
    }
    void TearDown() override
    {
        // Back to running and not paused, also after a test that ended early on a failed ASSERT.
        engine().runFlag = 1;
        engine().pauseFlag = 0;
    }

    // Serves `bytes` (default: the whole builder recording) as Show-Pilot.ty.
    void Serve(const std::string& bytes = "")
    {
        // copy_file throws when the target exists, so a test that serves the whole recording more
        // than once must empty `served` in between. An empty argument selects this copy, which
        // means an empty file cannot be served this way.
        if (bytes.empty())
            fs::copy_file(recording, served / "Show-Pilot.ty");
        else
            std::ofstream(served / "Show-Pilot.ty", std::ios::binary) << bytes;
    }

    // recsim on the served directory, with `entry` its only recording.
    std::unique_ptr<RecsimProcess> Start(const std::vector<std::string>& options = {})
    {
        // The recording must be in `served` before this call, because the list is fetched at once
        // and has to hold exactly one entry.
        auto server = std::make_unique<RecsimProcess>(served.string(), options);
        // A port of 0 means that the server did not come up. This check is not fatal and the
        // object is returned regardless, so callers assert on the port before they use `entry`.
        EXPECT_NE(server->port, 0) << server->firstLine;
        if (server->port != 0)
            entry = ListedEntry(server->port);
        return server;
    }

    // The only entry of the server's list.
    ShowEntry ListedEntry(uint16_t port)
    {
        // The entry comes through the client's own list code, so the downloads below ask for the
        // id just as that code read it from the server.
        ShowList list;
        RecordingReport report;
        EXPECT_EQ(fetch_show_list({"127.0.0.1", port}, &list, report), 0) << report.logText;
        EXPECT_EQ(list.count, 1u);
        return list.entries[0];
    }

    // The basic job uses a single socket. Tests switch on double socket, key files or a part list
    // on the copy they get back.
    DownloadJob Job(uint16_t port) const
    {
        DownloadJob job;
        job.address = "127.0.0.1";
        job.port = port;
        job.directory = out.string(); // no trailing slash: one is added
        return job;
    }

    std::string recording;
    // Set by Start. Tests that build a RecsimProcess directly leave it untouched and declare a
    // local of the same name.
    ShowEntry entry;
    std::unique_ptr<kelpo_e2e::TempDir> temp;
    fs::path root, served, out;
};

TEST_F(DownloadTest, RawIsByteIdenticalUnderTheNextFreeNameWithItsKeyFile)
{
    Serve();
    // With the plain name and number 1 taken, the first free name is Show-Pilot-2.ty.
    std::ofstream(out / "Show-Pilot.ty") << "first";
    std::ofstream(out / "Show-Pilot-1.ty") << "second";
    RecsimProcess server(served.string(), {});
    ASSERT_NE(server.port, 0) << server.firstLine;
    const ShowEntry entry = ListedEntry(server.port);
    DownloadJob job = Job(server.port);
    job.autoKeyFiles = true;
    RecordingReport report;
    const DownloadOutcome outcome = download_raw(entry, job, report);

    const fs::path written = out / "Show-Pilot-2.ty";
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(ReadText(written), ReadText(recording)) << "byte for byte";
    EXPECT_EQ(ReadText(out / "Show-Pilot.ty"), "first") << "an existing file is never replaced";
    EXPECT_EQ(ReadText(out / "Show-Pilot-1.ty"), "second");
    const uint64_t size = fs::file_size(recording);
    EXPECT_EQ(outcome.bytesReceived, size);
    // The division is exact here: complete() above requires that no partial chunk is left, so the
    // recording is a whole number of chunks.
    EXPECT_EQ(outcome.chunksWritten, size / kChunk);

    const std::string base = (out / "Show-Pilot").string();
    // Compared from the first character of the log, which fixes the order of the lines as well as
    // their text. The Name line shows the base without a number, although the file itself is
    // written as Show-Pilot-2.ty.
    EXPECT_TRUE(report.logText.starts_with("\r\nName = '" + base + "'\r\n\tfsIDs = '" + entry.tyStream +
                                           "'\r\n\tTivo Address = '127.0.0.1'\r\n\tConnected...\r\n\tcmd => "
                                           "'TYSTREAM " +
                                           entry.tyStream + "'\r\n\r\n\tDiffTime = "))
        << report.logText;
    // The key file line follows the total directly and names the numbered file that was really
    // written, unlike the Name line at the top.
    EXPECT_TRUE(report.logged("\ttotal = " + std::to_string(size) + "\r\nGenerating KeyFrame File: " +
                              written.string() + "\r\n"))
        << report.logText;
    // A progress report at every whole MiB, each with its status line.
    ASSERT_EQ(report.progressBytes.size(), size / 1048576);
    // One MiB is 8 chunks of 131072 bytes, so a report can fall exactly on each MiB: 1048576,
    // 2097152 and so on.
    for (size_t i = 0; i < report.progressBytes.size(); ++i)
        EXPECT_EQ(report.progressBytes[i], (i + 1) * 1048576);
    // The first status line says "mbytes" and the last one "meg"; both wordings are fixed by these
    // checks.
    EXPECT_TRUE(report.statusLines.at(0).starts_with("looping total = 1 mbytes (")) << report.statusLines[0];
    EXPECT_TRUE(report.statusLines.back().starts_with("looping total = " + std::to_string(size / 1048576) +
                                                      " meg ("))
        << report.statusLines.back();
    EXPECT_TRUE(report.statusLines.back().ends_with(" sec) - Finished."));
    EXPECT_EQ(report.freeSpaceRefreshes, 1);
    EXPECT_TRUE(report.warnings.empty()) << "65536-byte socket buffers are allowed";

    // The key file is the one kelpo -k makes from the downloaded file.
    const fs::path key = out / "Show-Pilot-2.key";
    // The order counts: the recording comes first, then its key file. The key takes the number of
    // the recording it belongs to.
    ASSERT_EQ(outcome.files, (std::vector<std::string>{written.string(), key.string()}));
    const std::string kelpoBase = (root / "kelpo").string();
    // kelpo writes below `root` and not into `out`, so its files cannot collide with those of the
    // download that they are compared with.
    const auto kelpo = vexlin::test::RunProgram(
        {std::string(VEXLIN_BIN_DIR) + "/kelpo", "-k", written.string(), kelpoBase, kelpoBase + ".m2a"});
    ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
    EXPECT_EQ(ReadText(key), ReadText(kelpoBase + ".key"));
}

// How a raw transfer ends when the server's bytes stop inside a chunk: only
// whole chunks reach the file, and the log says what was left out.
TEST_F(DownloadTest, RawWritesWholeChunksOnly)
{
    const std::string bytes = ReadText(recording);
    // expectedChunks and leftOut split the bytes the client receives. For the server that closes
    // after 300000 bytes, 2 * 131072 = 262144 are written and 37856 are left out.
    struct Case {
        const char* what;
        size_t served;
        std::vector<std::string> options;
        uint64_t expectedChunks;
        uint64_t leftOut;
    } cases[] = {
        {"five chunks and 1000 bytes", 5 * kChunk + 1000, {}, 5, 1000},
        {"server closes mid-transfer", bytes.size(), {"--close-after", "300000"}, 2, 300000 - 2 * kChunk},
        {"slow server", 3 * kChunk, {"--rate", "1000000"}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The served directory is emptied so that the new server lists one entry, as ListedEntry
        // expects.
        fs::remove_all(served);
        fs::create_directories(served);
        Serve(bytes.substr(0, c.served));
        RecsimProcess server(served.string(), c.options);
        ASSERT_NE(server.port, 0) << server.firstLine;
        RecordingReport report;
        const DownloadOutcome outcome = download_raw(ListedEntry(server.port), Job(server.port), report);
        // Fatal, because files[0] is read next.
        ASSERT_EQ(outcome.files.size(), 1u);
        EXPECT_EQ(ReadText(outcome.files[0]), bytes.substr(0, c.expectedChunks * kChunk));
        EXPECT_EQ(outcome.partialBytes, c.leftOut);
        // A left-over part of a chunk is enough to make the outcome incomplete, even in the first
        // case, where the server sent all it had.
        EXPECT_EQ(outcome.complete(), c.leftOut == 0);
        // Comparing two booleans checks both directions: the note must be in the log when bytes
        // were left out and must be missing when the count is 0.
        EXPECT_EQ(report.logged("\tThe last " + std::to_string(c.leftOut) +
                                " bytes are no whole chunk and were not written.\r\n"),
                  c.leftOut > 0)
            << report.logText;
        // The total counts what was received and not what was written, so the second case logs
        // 262144 + 37856 = 300000.
        EXPECT_TRUE(report.logged("\ttotal = " + std::to_string(c.expectedChunks * kChunk + c.leftOut) + "\r\n"));
        // Frees the name Show-Pilot.ty for the next case.
        fs::remove(outcome.files[0]);
    }
}

TEST_F(DownloadTest, AbortKeepsTheWholeChunksAndWritesTheSummary)
{
    Serve();
    // The rate limit keeps the transfer going long enough for the abort to land in the middle of
    // it.
    const auto server = Start({"--rate", "2000000"});
    ASSERT_NE(server->port, 0);
    DownloadJob job = Job(server->port);
    job.autoKeyFiles = true;
    RecordingReport report;
    const fs::path written = out / "Show-Pilot.ty";
    // The abort waits for 3 * 131072 = 393216 bytes on disk, so there is written data whose
    // survival can be checked.
    const Aborted aborted = AbortWhen([&] { return download_raw(entry, job, report); },
                                      [&] { return HoldsAtLeast(written, 3 * kChunk); });
    EXPECT_TRUE(aborted.outcome.stopped);
    EXPECT_FALSE(aborted.outcome.complete());
    const std::string kept = ReadText(written);
    EXPECT_GE(kept.size(), 3 * kChunk);
    // Shorter than the source proves that the abort cut the transfer; together with the next two
    // checks, the file is a true prefix ending on a chunk boundary.
    EXPECT_LT(kept.size(), fs::file_size(recording));
    EXPECT_EQ(kept.size() % kChunk, 0u);
    EXPECT_EQ(kept, ReadText(recording).substr(0, kept.size()));
    // An aborted transfer still logs its time and total, just as one that ran to its end.
    EXPECT_TRUE(report.logged("\r\n\tDiffTime = ")) << report.logText;
    EXPECT_TRUE(report.logged("\ttotal = "));
    EXPECT_FALSE(report.logged("Generating KeyFrame File")) << "an aborted recording gets no key file";
    EXPECT_FALSE(fs::exists(out / "Show-Pilot.key"));
}

// A server that goes silent, before its first byte or in the middle of a
// chunk, with the connection kept open: Abort ends the receive it waits in
// within 100 ms, and the file holds the whole chunks that came before.
TEST_F(DownloadTest, AbortEndsARawDownloadFromASilentServerWithin100Ms)
{
    const std::string bytes = ReadText(recording);
    // `received` is what arrives before the silence. In the second case 2 * 131072 + 5000 = 267144
    // bytes give two written chunks and a partial one of 5000 bytes.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        uint64_t received;
    } cases[] = {
        {"silent from the start", {"--block-delay", "600000"}, 0},
        {"silent inside the third chunk", {"--silent-after", std::to_string(2 * kChunk + 5000)}, 2 * kChunk + 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(served);
        fs::remove_all(out);
        fs::create_directories(served);
        fs::create_directories(out);
        // AbortWhen left the flag at 0 in the previous case; without this line the next download
        // would start out aborted.
        engine().runFlag = 1;
        Serve();
        const auto server = Start(c.options);
        ASSERT_NE(server->port, 0);
        RecordingReport report;
        const auto start = std::chrono::steady_clock::now();
        // The receive has waited on the silent connection for a while.
        const std::string silent = c.received > 0 ? "silent after" : "TYSTREAM";
        const Aborted aborted = AbortWhen([&] { return download_raw(entry, Job(server->port), report); },
                                          [&] {
                                              // The server's log has to show that it reached the
                                              // silent state: the command for the first case, the
                                              // note about the silence for the second. The 300 ms
                                              // count from before the download began, so the abort
                                              // does not hit a connection still being set up.
                                              return server->log().find(silent) != std::string::npos &&
                                                     std::chrono::steady_clock::now() - start >
                                                         std::chrono::milliseconds(300);
                                          });
        // Covers the receive, the summary and the end of the thread, since the time is taken after
        // the join.
        EXPECT_LT(aborted.afterAbort, std::chrono::milliseconds(100));
        EXPECT_TRUE(aborted.outcome.stopped);
        EXPECT_EQ(aborted.outcome.bytesReceived, c.received);
        EXPECT_EQ(aborted.outcome.chunksWritten, c.received / kChunk);
        EXPECT_EQ(aborted.outcome.partialBytes, c.received % kChunk);
        EXPECT_TRUE(report.logged("\ttotal = " + std::to_string(c.received) + "\r\n")) << report.logText;
        if (c.received > 0) {
            ASSERT_EQ(aborted.outcome.files.size(), 1u);
            // Integer division followed by multiplication rounds down to whole chunks: 267144
            // becomes 262144.
            EXPECT_EQ(ReadText(aborted.outcome.files[0]), bytes.substr(0, c.received / kChunk * kChunk));
        }
    }
}

// A live download is cut in mid-stream, yet its multiplexed file has to be finished properly. The
// time limit is wider than for the silent raw case.
TEST_F(DownloadTest, AbortEndsALiveDownloadWithClosedDecodableOutput)
{
    Serve();
    const auto server = Start({"--rate", "3000000"});
    ASSERT_NE(server->port, 0);
    RecordingReport report;
    // A live download's time and total go out as messages, whereas a raw download puts them in the
    // report's log. The recorder therefore has to exist before the download starts.
    MessageRecorder messages;
    const fs::path written = out / "Show-Pilot.mpg";
    const Aborted aborted =
        AbortWhen([&] { return download_live(entry, Job(server->port), NetworkMode::kMultiplex, report); },
                  [&] { return HoldsAtLeast(written, 1000000); });
    EXPECT_LT(aborted.afterAbort, std::chrono::seconds(2));
    EXPECT_TRUE(aborted.outcome.stopped);
    EXPECT_FALSE(aborted.outcome.complete());
    // Shows that the abort really came before the end of the recording; otherwise a transfer that
    // had simply finished would look like a good result.
    EXPECT_LT(aborted.outcome.bytesReceived, fs::file_size(recording));
    EXPECT_TRUE(messages.contains("\r\n\tDiffTime = ")) << messages.text();
    EXPECT_GE(fs::file_size(written), 1000000u);
    // Decoding is checked only where ffmpeg is available; elsewhere the size check above has to
    // do.
    if (kelpo_e2e::HaveFfmpeg()) {
        EXPECT_EQ(kelpo_e2e::FfmpegErrors(written.string()), "");
    }
}

TEST_F(DownloadTest, PauseSlowsTheTransferAndResumeLosesNothing)
{
    Serve();
    const auto server = Start();
    ASSERT_NE(server->port, 0);
    RecordingReport report;
    DownloadOutcome outcome;
    // Atomic because the main thread reads it while the transfer runs. The plain `outcome` is read
    // only after the join.
    std::atomic<bool> finished{false};
    // Set before the thread starts, so that the pause holds from the first receive on.
    engine().pauseFlag = 1;
    std::thread transfer([&] {
        outcome = download_raw(entry, Job(server->port), report);
        finished = true;
    });
    // Paused, one receive a second: about a chunk a second at most.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const fs::path written = out / "Show-Pilot.ty";
    // These checks are not fatal on purpose of control flow: an ASSERT would return while the
    // thread is still joinable, and the destructor of std::thread would then end the whole
    // program.
    EXPECT_FALSE(finished);
    // In 2.5 seconds there is room for receives at about 0, 1 and 2 seconds, hence at most three
    // chunks. The file may not exist yet, which counts as 0 bytes.
    EXPECT_LE(fs::exists(written) ? fs::file_size(written) : 0, 3 * kChunk);
    engine().pauseFlag = 0;
    transfer.join();
    EXPECT_TRUE(outcome.complete());
    EXPECT_EQ(ReadText(written), ReadText(recording));
}

// Live downloads write what kelpo writes from the same file, byte for byte.
TEST_F(DownloadTest, LiveMatchesKelpoOnTheFile)
{
    // The rows vary the recording's layout, the audio coding, the output mode and the number of
    // sockets. A null kelpoOption stands for separate video and audio files, "-m" for a single
    // multiplexed one.
    struct Case {
        vexlin::test::Layout layout;
        AudioCoding coding;
        NetworkMode mode;
        bool doubleSocket;
        std::vector<std::string> extensions;
        const char* kelpoOption;
    } cases[] = {
        {vexlin::test::Layout::kSeries2, kLayerII, NetworkMode::kKelpo, false, {".m2v", ".m2a"}, nullptr},
        {vexlin::test::Layout::kSeries2, kLayerII, NetworkMode::kMultiplex, true, {".mpg"}, "-m"},
        {vexlin::test::Layout::kDTivo, kAc3, NetworkMode::kKelpo, true, {".m2v", ".m2a"}, nullptr},
        {vexlin::test::Layout::kStandalone, kLayerII, NetworkMode::kMultiplex, false, {".mpg"}, "-m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(vexlin::test::LayoutName(c.layout)) + (c.kelpoOption ? " -m" : " elementary"));
        std::string error;
        const std::string source =
            vexlin::test::CachedRecording(vexlin::test::DefaultOptions(c.layout, c.coding), nullptr, &error);
        ASSERT_FALSE(source.empty()) << error;
        fs::remove_all(served);
        fs::remove_all(out);
        fs::create_directories(served);
        fs::create_directories(out);
        fs::copy_file(source, served / "Show-Pilot.ty");
        RecsimProcess server(served.string(), {});
        ASSERT_NE(server.port, 0) << server.firstLine;
        DownloadJob job = Job(server.port);
        job.doubleSocket = c.doubleSocket;
        RecordingReport report;
        DownloadOutcome outcome;
        {
            MessageRecorder messages;
            outcome = download_live(ListedEntry(server.port), job, c.mode, report);
            EXPECT_TRUE(messages.contains("\r\n\tDiffTime = ")) << messages.text();
            EXPECT_TRUE(messages.contains("\ttotal = " + std::to_string(fs::file_size(source))));
        }
        EXPECT_TRUE(outcome.complete()) << report.logText;
        // Live status lines start with the recording's name; the raw ones begin directly with
        // "looping total".
        EXPECT_TRUE(report.statusLines.back().starts_with("Show-Pilot: looping total = ")) << report.statusLines.back();
        // The command appears in the log for a single socket and is absent for a double one.
        EXPECT_EQ(report.logged("\tcmd => 'TYSTREAM"), !c.doubleSocket);

        const std::string kelpoBase = (root / "kelpo").string();
        std::vector<std::string> args = {std::string(VEXLIN_BIN_DIR) + "/kelpo"};
        if (c.kelpoOption)
            args.push_back(c.kelpoOption);
        // The audio name is passed in multiplex mode too, although only the .mpg is compared
        // there.
        for (const std::string& arg : {source, kelpoBase, kelpoBase + ".m2a"})
            args.push_back(arg);
        const auto kelpo = vexlin::test::RunProgram(args);
        ASSERT_EQ(kelpo.exitCode, 0) << kelpo.output;
        ASSERT_EQ(outcome.files.size(), c.extensions.size());
        for (size_t i = 0; i < c.extensions.size(); ++i) {
            EXPECT_EQ(outcome.files[i], (out / "Show-Pilot").string() + c.extensions[i]);
            const std::string live = ReadText(outcome.files[i]);
            // Guards the comparison below: two empty or tiny files would also be equal.
            EXPECT_GT(live.size(), 100000u);
            // Written as EXPECT_TRUE on a comparison so that a mismatch prints the extension and
            // not the contents of two large files.
            EXPECT_TRUE(live == ReadText(kelpoBase + c.extensions[i])) << c.extensions[i] << " differs";
            // Removed so that a later case with the same extension cannot be compared with kelpo's
            // output for an earlier one.
            fs::remove(kelpoBase + c.extensions[i]);
        }
    }
}

// The writer's files are numbered by the video file; a live download also
// numbers past an audio file of the same name left without its video, and a
// key file made after a raw download past a key file already there.
TEST_F(DownloadTest, NoDownloadOpensOverAnExistingFile)
{
    Serve();
    std::ofstream(out / "Show-Pilot.m2a") << "older audio";
    std::ofstream(out / "Show-Pilot.key") << "older key file";
    auto server = Start();
    ASSERT_NE(server->port, 0);
    RecordingReport report;
    const DownloadOutcome live = download_live(entry, Job(server->port), NetworkMode::kKelpo, report);
    EXPECT_TRUE(live.complete()) << report.logText;
    // The video name was free, but the audio name was not. Both files move on to number 1
    // together, so a pair keeps one common base.
    EXPECT_EQ(live.files, (std::vector<std::string>{(out / "Show-Pilot-1.m2v").string(),
                                                    (out / "Show-Pilot-1.m2a").string()}));
    EXPECT_EQ(ReadText(out / "Show-Pilot.m2a"), "older audio");
    EXPECT_FALSE(fs::exists(out / "Show-Pilot.m2v"));

    DownloadJob job = Job(server->port);
    job.autoKeyFiles = true;
    const DownloadOutcome raw = download_raw(entry, job, report);
    EXPECT_TRUE(raw.complete()) << report.logText;
    // Here the numbers part: no Show-Pilot.ty exists, so the recording keeps the plain name, while
    // its key file has to step past the older one to number 1.
    EXPECT_EQ(raw.files, (std::vector<std::string>{(out / "Show-Pilot.ty").string(),
                                                   (out / "Show-Pilot-1.key").string()}));
    EXPECT_EQ(ReadText(out / "Show-Pilot.key"), "older key file");
}

TEST_F(DownloadTest, DoubleSocketSendsItsAddressAndTakesTheServersConnectionOnly)
{
    // The stand-in server first connects from 127.0.0.2 (refused), then from
    // its own address, and sends two chunks.
    const std::string bytes = ReadText(recording).substr(0, 2 * kChunk);
    // Keeps this value if the bind or the connect from the second address fails, so a stranger
    // that never got through cannot pass for one that was refused.
    std::string strangerSaw = "not tried";
    CommandRecorder server(1, CommandRecorder::Serve([&](int, const std::string& command) {
        const size_t portAt = command.find(' ', 8);
        // stoi stops at the space before the ids, so the rest of the command needs no cutting off.
        const uint16_t port = uint16_t(std::stoi(command.substr(portAt + 1)));
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        const int stranger = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        // The source port in `from` is 0, which lets the system pick a free one; only the address
        // matters for the refusal.
        if (::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(stranger, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
            char byte;
            // A result of 0 or less from a readable socket means that the other side ended the
            // connection. Data, or no event within the wait, counts as left open.
            strangerSaw = wait_readable(stranger, 5) > 0 && receive_some(stranger, &byte, 1) <= 0
                              ? "closed"
                              : "left open";
        }
        close_socket(stranger);
        const int data = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(data, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
            send_all(data, bytes);
        // Closing the data socket marks the end of the recording for the client.
        close_socket(data);
    }));
    DownloadJob job = Job(server.port);
    job.doubleSocket = true;
    RecordingReport report;
    const DownloadOutcome outcome = download_raw(EntryFor("1234/5678"), job, report);
    const std::vector<std::string> commands = server.finish();
    ASSERT_EQ(commands.size(), 1u);
    const std::string expectedStart = "TYSTRM2 127.0.0.1 ";
    // The double socket command carries address, port and ids and ends with a line break, unlike
    // the TYSTREAM command of a single socket.
    EXPECT_TRUE(commands[0].starts_with(expectedStart) && commands[0].ends_with(" 1234/5678\r\n")) << commands[0];
    EXPECT_EQ(strangerSaw, "closed");
    EXPECT_TRUE(report.logged("Refused a data connection from 127.0.0.2: only the server (127.0.0.1) may send the "
                              "recording.\r\n"))
        << report.logText;
    EXPECT_FALSE(report.logged("cmd =>"));
    EXPECT_TRUE(outcome.complete()) << report.logText;
    EXPECT_EQ(ReadText(out / "Show-Pilot.ty"), bytes);
}

TEST_F(DownloadTest, SingleSocketCommandGoesOutExactly)
{
    // Replies with no data, so the test sees the bare command and the log of an empty transfer.
    CommandRecorder server(1, [](const std::string&) { return std::string(); });
    RecordingReport report;
    ShowEntry entry = EntryFor("1234/5678");
    DownloadJob job = Job(server.port);
    // With partsDownload set, partList takes the place of the entry's own "1234/5678", both in the
    // command and in the log's fsIDs line.
    job.partsDownload = true;
    job.partList = "1234";
    const DownloadOutcome outcome = download_raw(entry, job, report);
    EXPECT_EQ(server.finish(), (std::vector<std::string>{"TYSTREAM 1234"})) << "the chosen parts, no line ending";
    EXPECT_FALSE(outcome.complete());
    EXPECT_TRUE(report.logged("\tfsIDs = '1234'\r\n"));
    EXPECT_TRUE(report.logged("\ttotal = 0\r\n\tThe server sent nothing.\r\n")) << report.logText;
}

TEST_F(DownloadTest, DoubleSocketGivesUpAfterTenSecondsWithoutAConnection)
{
    Serve();
    const auto server = Start({"--no-connect-back"});
    ASSERT_NE(server->port, 0);
    DownloadJob job = Job(server->port);
    job.doubleSocket = true;
    // Counted once the server process is running, so whatever descriptors belong to its handle are
    // in both counts.
    const int descriptors = OpenDescriptors();
    RecordingReport report;
    const auto start = std::chrono::steady_clock::now();
    const DownloadOutcome outcome = download_raw(entry, job, report);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound leaves a little room below ten seconds for timing, the upper one allows for
    // a busy machine.
    EXPECT_GE(seconds, 9.9);
    EXPECT_LT(seconds, 13);
    EXPECT_FALSE(outcome.transferred);
    // The log ends with the failure: without a data connection there is no time or total line.
    EXPECT_TRUE(report.logText.ends_with("\tConnected...\r\nData socket connect failed!\r\n")) << report.logText;
    EXPECT_FALSE(fs::exists(out / "Show-Pilot.ty")) << "no output before the data connection";
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(DownloadTest, OutputsThatCannotBeOpenedEndOnlyThatRecording)
{
    Serve();
    const auto server = Start();
    ASSERT_NE(server->port, 0);
    DownloadJob job = Job(server->port);
    // The directory is not created, so opening an output there fails with "No such file or
    // directory".
    job.directory = (root / "missing").string();
    for (NetworkMode mode : {NetworkMode::kTyStream, NetworkMode::kKelpo, NetworkMode::kMultiplex}) {
        MessageRecorder messages;
        RecordingReport report;
        const DownloadOutcome outcome =
            mode == NetworkMode::kTyStream ? download_raw(entry, job, report) : download_live(entry, job, mode, report);
        EXPECT_FALSE(outcome.transferred);
        const std::string base = (root / "missing" / "Show-Pilot").string();
        if (mode == NetworkMode::kTyStream) {
            // The raw download opens a single file, so the messages are compared as a whole. The
            // live modes are matched just up to the base name.
            EXPECT_EQ(messages.text(), "Failed to open file " + base + ".ty: No such file or directory\n");
            EXPECT_TRUE(report.logText.ends_with("Could not open an output file!\n")) << report.logText;
        } else {
            EXPECT_TRUE(messages.contains("Failed to open file " + base)) << messages.text();
            EXPECT_TRUE(report.logText.ends_with("Cannout open the output file(s): " + base + "\n"))
                << report.logText;
        }
    }
    // The next recording goes on as usual.
    RecordingReport report;
    // Uses the same server and a usable directory, which shows that the three failures spoiled
    // neither the client nor the server.
    EXPECT_TRUE(download_live(entry, Job(server->port), NetworkMode::kKelpo, report).complete()) << report.logText;
    EXPECT_TRUE(server->alive());
}

TEST_F(DownloadTest, AFailedWriteEndsTheTransferAtTheLastWholeChunk)
{
    Serve();
    // The server is started before the limit is lowered, because a child process inherits resource
    // limits.
    const auto server = Start();
    ASSERT_NE(server->port, 0);
    RecordingReport report;
    DownloadOutcome outcome;
    {
        MessageRecorder messages;
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // 3 * 131072 + 100 = 393316 bytes: three chunks fit, and the write of the fourth stops
        // after 100 bytes.
        small.rlim_cur = 3 * kChunk + 100;
        // By default SIGXFSZ kills the process. Ignored, the write fails with "File too large"
        // instead, which the download can report. Just the soft limit is lowered, so it can be
        // raised again without privileges.
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        outcome = download_raw(entry, Job(server->port), report);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        EXPECT_TRUE(messages.contains("Error writing " + (out / "Show-Pilot.ty").string() + ": File too large\n"))
            << messages.text();
    }
    EXPECT_TRUE(outcome.writeFailed);
    EXPECT_FALSE(outcome.complete());
    const std::string expected = "ERROR: Tried to write 131072 bytes to disk and wrote 100 instead!!!\n";
    EXPECT_TRUE(report.logged(expected)) << report.logText;
    EXPECT_EQ(report.warnings, std::vector<std::string>{expected});
    // The 100 bytes of the fourth chunk were on disk for a moment and must be gone again, leaving
    // 393216 bytes.
    EXPECT_EQ(ReadText(out / "Show-Pilot.ty"), ReadText(recording).substr(0, 3 * kChunk));
}

// An entry the list gives no part list cannot be asked for: neither
// download connects, so no TYSTREAM without a part goes out.
TEST_F(DownloadTest, AnEntryWithoutPartsIsNotAskedFor)
{
    // A port that refuses connections gives an attempt away: it would log "Could not connect!",
    // which is checked to be absent.
    const RefusingPort refused;
    ASSERT_NE(refused.port, 0);
    ShowEntry partless = EntryFor("");
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        RecordingReport report;
        const DownloadOutcome outcome = live ? download_live(partless, Job(refused.port), NetworkMode::kKelpo, report)
                                             : download_raw(partless, Job(refused.port), report);
        EXPECT_FALSE(outcome.transferred);
        EXPECT_TRUE(report.logged("\tThe recording has no FSID of its parts on the list: it cannot be downloaded.\r\n"))
            << report.logText;
        EXPECT_FALSE(report.logged("Could not connect!")) << "no connection is made";
    }
    EXPECT_TRUE(fs::is_empty(out));
}

// A download that receives nothing, or no whole chunk, or too little for the
// analysis, leaves no empty file behind.
TEST_F(DownloadTest, NothingReceivedLeavesNoFile)
{
    // 1000 bytes are less than one chunk for the raw download and too few for the live one to
    // analyse.
    Serve(ReadText(recording).substr(0, 1000));
    auto server = Start();
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        MessageRecorder quiet;
        RecordingReport report;
        const DownloadOutcome outcome =
            live ? download_live(entry, Job(server->port), NetworkMode::kKelpo, report)
                 : download_raw(entry, Job(server->port), report);
        EXPECT_FALSE(outcome.complete());
        EXPECT_TRUE(outcome.files.empty());
        EXPECT_TRUE(report.logged("Nothing was written to " + out.string() + "/Show-Pilot.")) << report.logText;
        // Checked in both rounds, so the raw download starts with an empty directory as well.
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// A connection reset in the middle of a live download is reported as what it
// is, the connection's error.
TEST_F(DownloadTest, AResetConnectionIsReportedAsTheSocketsError)
{
    Serve();
    auto server = Start({"--reset-after", "6000000", "--rate", "20000000"});
    MessageRecorder messages;
    RecordingReport report;
    const DownloadOutcome outcome = download_live(entry, Job(server->port), NetworkMode::kKelpo, report);
    // A reset is told apart from a normal close by the server, which the other tests see as a
    // short transfer.
    EXPECT_TRUE(outcome.receiveFailed);
    EXPECT_NE(messages.text().find("Error reading the connection to 127.0.0.1: Connection reset by peer\n"),
              std::string::npos)
        << messages.text();
    // The text must come from the socket's own error and not from a general read error.
    EXPECT_EQ(messages.text().find("Input/output error"), std::string::npos);
}

// Each way a transfer or a list goes wrong ends with its message, and a
// hundred runs of them leave no descriptor open.
TEST_F(DownloadTest, FailuresEndCleanlyAndLeakNothing)
{
    // 5 * 131072 + 1000 = 656360 bytes, the total that the last case expects in the log.
    Serve(ReadText(recording).substr(0, 5 * kChunk + 1000));
    RecsimProcess plain(served.string(), {});
    RecsimProcess closing(served.string(), {"--close-after", "200000"});
    RecsimProcess slow(served.string(), {"--rate", "20000000"});
    RecsimProcess garbage(served.string(), {"--oversized-list"});
    RecsimProcess huge(served.string(), {"--huge-size"});
    for (RecsimProcess* server : {&plain, &closing, &slow, &garbage, &huge})
        ASSERT_NE(server->port, 0) << server->firstLine;
    const RefusingPort refused;
    ASSERT_NE(refused.port, 0);
    const uint16_t refusedPort = refused.port;
    // The servers share one directory, so the entry listed by `plain` is also good for `closing`
    // and `slow`.
    const ShowEntry entry = ListedEntry(plain.port);
    const ShowEntry hugeEntry = ListedEntry(huge.port);
    // The largest 32-bit value, announced for a file of 656360 bytes. The download has to go by
    // what arrives and not by this size.
    EXPECT_EQ(hugeEntry.totalSize, "4294967295");

    struct Case {
        const char* what;
        std::function<bool(RecordingReport&)> run; // true when it ended as it should
        std::string message;
    } cases[] = {
        {"refused connection",
         [&](RecordingReport& report) { return !download_raw(entry, Job(refusedPort), report).transferred; },
         "\tTivo Address = '127.0.0.1'\r\nCould not connect!\r\n"},
        {"server closes mid-transfer",
         [&](RecordingReport& report) {
             const DownloadOutcome outcome = download_raw(entry, Job(closing.port), report);
             // 200000 - 131072 = 68928, the number in the expected message.
             return outcome.chunksWritten == 1 && outcome.partialBytes == 200000 - kChunk;
         },
         "\tThe last 68928 bytes are no whole chunk and were not written.\r\n"},
        {"server closes a live download mid-analysis",
         [&](RecordingReport& report) {
             // 200000 bytes end before the live download has finished its analysis, so it counts
             // as not transferred at all.
             return !download_live(entry, Job(closing.port), NetworkMode::kKelpo, report).transferred;
         },
         "\tcmd => 'TYSTREAM " + entry.tyStream + "'\r\n"},
        {"slow server",
         [&](RecordingReport& report) { return download_raw(entry, Job(slow.port), report).chunksWritten == 5; },
         "\tThe last 1000 bytes are no whole chunk and were not written.\r\n"},
        {"10 MB garbage list",
         [&](RecordingReport& report) {
             ShowList list;
             // A list that is too long is cut and still returns 0. The 102400 bytes kept and the
             // 10383360 ignored add up to 10485760, which is 10 MiB.
             return fetch_show_list({"127.0.0.1", garbage.port}, &list, report) == 0 && list.count <= 2048;
         },
         "The list reply is longer than 102400 bytes: the rest (10383360 bytes) is ignored.\r\n"},
        {"size 4294967295",
         [&](RecordingReport& report) { return download_raw(hugeEntry, Job(huge.port), report).chunksWritten == 5; },
         "\ttotal = 656360\r\n"},
    };
    // A hundred runs and more, the cases in turn.
    const int descriptors = OpenDescriptors();
    // 17 rounds of six cases give 102 runs.
    for (int round = 0; round < 17; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            MessageRecorder quiet;
            RecordingReport report;
            // Fatal, so the first wrong run is reported with its round and case and does not
            // repeat in the rounds after it.
            ASSERT_TRUE(c.run(report)) << "round " << round << ": " << report.logText;
            ASSERT_TRUE(report.logged(c.message)) << report.logText;
            for (const auto& file : fs::directory_iterator(out)) {
                ASSERT_EQ(fs::file_size(file.path()) % kChunk, 0u) << file.path() << " holds a half chunk";
                // Emptying the directory after a run keeps the names free and makes sure that the
                // size check looks at this run's files.
                fs::remove(file.path());
            }
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The failures are on the client's side of things: each server process must have outlived
    // them.
    for (RecsimProcess* server : {&plain, &closing, &slow, &garbage, &huge})
        EXPECT_TRUE(server->alive());
}

// mark takes the bytes received so far and the milliseconds since the start; the constructor takes
// the announced size in MiB as text.
TEST(TransferMeter, MeanOfTheCumulativeRatesAndTimeLeft)
{
    TransferMeter meter("100");
    // No time gone yet: no rate, nothing to estimate.
    TransferMeter::Mark first = meter.mark(1048576, 0);
    EXPECT_EQ(first.rate, 0);
    EXPECT_EQ(first.hours + first.minutes + first.secs, 0u);
    // 2 MiB in 1 s (2 MiB/s), then 4 MiB in 4 s (1 MiB/s): the mean is 1.5.
    EXPECT_DOUBLE_EQ(meter.mark(2 * 1048576, 1000).rate, 2.0);
    // The mean is (2.0 + 1.0) / 2. The first mark, with no time gone, is left out of it; counted
    // as a rate of 0 it would pull the result down to 1.0.
    TransferMeter::Mark later = meter.mark(4 * 1048576, 4000);
    EXPECT_DOUBLE_EQ(later.rate, 1.5);
    EXPECT_EQ(later.seconds, 4);
    // 96 MiB left at 1.5 MiB/s: 64 s.
    EXPECT_EQ(later.hours, 0u);
    // (100 - 4) / 1.5 = 64 seconds, split into 1 minute and 4 seconds.
    EXPECT_EQ(later.minutes, 1u);
    EXPECT_EQ(later.secs, 4u);

    TransferMeter huge("4294967295");
    TransferMeter::Mark slow = huge.mark(1048576, 1000);
    // At 1 MiB/s the 4294967294 MiB left take as many seconds, which is 1193046 full hours. The
    // seconds do not fit a signed 32-bit integer.
    EXPECT_EQ(slow.hours, (4294967295ull - 1) / 3600);
    TransferMeter garbage("-12");
    EXPECT_EQ(garbage.mark(1048576, 1000).secs, 0u) << "a size that is no number leaves nothing to wait for";
    TransferMeter passed("1");
    // 3 MiB received of 1 announced would leave -2; the estimate has to stay at zero and not wrap
    // round to a huge time.
    EXPECT_EQ(passed.mark(3 * 1048576, 1000).minutes, 0u) << "more than announced";
}

} // namespace
} // namespace vexlin::net
