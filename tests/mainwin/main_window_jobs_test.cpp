// The main window with the job thread behind it: downloads from recsim of
// builder recordings, started, aborted and ended from the window.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/mainwin/MainWindowFixture.h"
#include "tests/support/TyBuilder.h"

namespace vexlin::mainwin::test {
namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MainWindowJobsTest : public MainWindowTest {
protected:
    MainWindowJobsTest() {
        realJobs = MakeJobThread;
        std::string error;
        recording = vexlin::test::CachedRecording(vexlin::test::DefaultOptions(vexlin::test::Layout::kSeries2),
                                                  nullptr, &error);
        EXPECT_FALSE(recording.empty()) << error;
    }

    void ServeRecording(const std::string& name) { fs::copy_file(recording, fs::path(served()) / name); }

    // Handles the job's messages until it has ended and the window is idle.
    bool RunJob(int milliseconds = 60000) {
        return system.pumpUntil([this] { return !controller->working(); }, milliseconds);
    }

    void SelectAll() { ASSERT_TRUE(window->click(mainid::SelectAll)); }

    std::string recording;
};

TEST_F(MainWindowJobsTest, GetOfTwoRecordingsWritesBothByteIdenticalToTheSimulators) {
    ServeRecording("Movie.ty");
    ServeRecording("Show-Pilot.ty");
    StartServer();
    Open();
    Refresh();
    ASSERT_EQ(window->listCount(mainid::ShowList), 2);
    SelectAll();
    freeBytes = 1000ull << 20;
    ASSERT_TRUE(window->click(mainid::Get));
    EXPECT_EQ(window->text(mainid::Get), "Abort");
    ASSERT_TRUE(RunJob()) << Log();
    ExpectIdle();
    const std::string original = Bytes(recording);
    ASSERT_FALSE(original.empty());
    EXPECT_TRUE(Bytes(local() + "/Movie.ty") == original);
    EXPECT_TRUE(Bytes(local() + "/Show-Pilot.ty") == original);
    // The free space is shown again after the downloads.
    EXPECT_EQ(window->text(mainid::FreeSpace), "Free Space: 1000 Meg");
    EXPECT_TRUE(Logged("Name = '" + local() + "/Movie'\r\n")) << Log();
}

TEST_F(MainWindowJobsTest, AbortDuringTheSecondOfThreeStopsAfterItWithItsSummary) {
    ServeRecording("A.ty");
    ServeRecording("B.ty");
    ServeRecording("C.ty");
    StartServer({"--rate", "4000000"});
    Open();
    Refresh();
    SelectAll();
    ASSERT_TRUE(window->click(mainid::Get));
    const std::string second = "Name = '" + local() + "/B'";
    // Abort once the second has written a few chunks.
    const std::string partial = local() + "/B.ty";
    ASSERT_TRUE(system.pumpUntil(
        [&] {
            std::error_code error;
            return Logged(second) && fs::file_size(partial, error) >= 2 * 131072 && !error;
        },
        60000))
        << Log();
    ASSERT_TRUE(window->click(mainid::Get)); // it reads Abort
    EXPECT_TRUE(Logged("Aborting processing....\r\n"));
    ASSERT_TRUE(RunJob()) << Log();
    ExpectIdle();
    const std::string log = Log();
    // The second ended with its summary line; the third never started.
    EXPECT_NE(log.find("\ttotal = ", log.find(second)), std::string::npos) << log;
    EXPECT_EQ(log.find(local() + "/C'"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(local() + "/C.ty"));
    EXPECT_TRUE(Bytes(local() + "/A.ty") == Bytes(recording));
    // Whole chunks only in the one cut short.
    EXPECT_EQ(fs::file_size(partial) % 131072, 0u);
    EXPECT_LT(fs::file_size(partial), fs::file_size(recording));
    EXPECT_EQ(engine().runFlag.load(), 1);
    EXPECT_EQ(engine().abortAll.load(), 0);
}

TEST_F(MainWindowJobsTest, GetPartsDownloadsTheThreeHundredthEntryUnderItsName) {
    for (int i = 1; i < 300; ++i) Serve(net::Format("Show %03d-Part.ty", i));
    ServeRecording("Show 300-Part.ty");
    StartServer();
    Open();
    Refresh();
    ASSERT_EQ(window->listCount(mainid::ShowList), 300);
    window->listSelect(mainid::ShowList, 299, true);
    system.onDialog(app::dlg::Parts, [](ui::MemoryWindow& w) {
        w.listSelect(app::ctl::PartsList, 0, true);
        w.click(app::ctl::Go);
    });
    ASSERT_TRUE(window->click(mainid::GetParts));
    ASSERT_TRUE(RunJob()) << Log();
    ExpectIdle();
    EXPECT_TRUE(Bytes(local() + "/Show 300-Part.ty") == Bytes(recording)) << Log();
}

// A local directory that is not there, or may not be written: the job says
// so, nothing is written elsewhere and the controls come back.
TEST_F(MainWindowJobsTest, ALocalDirectoryThatCannotBeWrittenEndsTheJobWithTheControlsBack) {
    ServeRecording("A.ty");
    StartServer();
    Open();
    Refresh();
    const std::string locked = dir / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = geteuid() == 0; // root writes anywhere: only the missing directory shows it
    for (const std::string& target : {dir / "missing", locked}) {
        if (target == locked && root) continue;
        SCOPED_TRACE(target);
        window->setText(mainid::Log, "");
        window->setText(mainid::LocalDir, target);
        window->listSelect(mainid::ShowList, 0, true);
        ASSERT_TRUE(window->click(mainid::Get));
        ASSERT_TRUE(RunJob()) << Log();
        ExpectIdle();
        EXPECT_FALSE(fs::exists(target + "/A.ty"));
        EXPECT_TRUE(Logged("Could not open an output file!") || Logged("annot")) << Log();
    }
}

// The close box while a download runs: the job is aborted, Vexlin.ini
// written once, and the window goes without waiting for the download.
TEST_F(MainWindowJobsTest, TheCloseBoxDuringADownloadEndsCleanly) {
    ServeRecording("A.ty");
    StartServer({"--rate", "1000000"});
    Open();
    Refresh();
    window->listSelect(mainid::ShowList, 0, true);
    ASSERT_TRUE(window->click(mainid::Get));
    ASSERT_TRUE(system.pumpUntil([&] { return Logged("\tConnected...\r\n"); }, 30000)) << Log();
    fs::remove(dir / "Vexlin.ini");
    window->closeBox();
    EXPECT_TRUE(window->ended());
    EXPECT_TRUE(fs::exists(dir / "Vexlin.ini"));
    EXPECT_EQ(system.boxes().size(), 0u);
    window = nullptr;
    // The controller (and the job thread it owns) go with the window.
    system.pump();
    // What was written is whole chunks (nothing at all, when none had come).
    if (fs::exists(local() + "/A.ty")) {
        EXPECT_EQ(fs::file_size(local() + "/A.ty") % 131072, 0u);
    }
}

// Bytes that are no TyStream, downloaded through the demultiplexer and
// split from disk: the messages say so, nothing crashes, the controls come back.
TEST_F(MainWindowJobsTest, ARecordingThatIsNoTyStream) {
    std::string junk(2000000, '\0');
    uint32_t state = 7;
    for (char& c : junk) c = char((state = state * 1103515245u + 12345u) >> 24);
    std::ofstream(fs::path(served()) / "Junk.ty", std::ios::binary) << junk;
    std::ofstream(fs::path(local()) / "junk.ty", std::ios::binary) << junk;
    StartServer();
    Open();
    Refresh();
    ASSERT_TRUE(window->chooseMenu(app::cmd::KelpoMode));
    window->listSelect(mainid::ShowList, 0, true);
    ASSERT_TRUE(window->click(mainid::Get));
    ASSERT_TRUE(RunJob()) << Log();
    ExpectIdle();
    const std::string afterGet = Log();
    EXPECT_NE(afterGet.find("Sorry... Failed to get the first 10 initial chunks...\r\n"), std::string::npos) << afterGet;
    EXPECT_FALSE(fs::exists(local() + "/Junk.m2v")); // nothing written, nothing left

    system.onDialog(app::dlg::PickFiles, [](ui::MemoryWindow& w) {
        w.listSelect(app::ctl::FileList, 0, true);
        w.click(app::ctl::Add);
        w.click(app::ctl::Process);
    });
    ASSERT_TRUE(window->click(mainid::ParseFile));
    ASSERT_TRUE(RunJob()) << Log();
    ExpectIdle();
    const std::string afterSplit = Log().substr(afterGet.size());
    EXPECT_NE(afterSplit.find("Splitting (with cuts): " + local() + "/junk.ty"), std::string::npos) << afterSplit;
    EXPECT_NE(afterSplit.find("Sorry... Failed to get the first 10 initial chunks...\r\n"), std::string::npos)
        << afterSplit;
}

} // namespace
} // namespace vexlin::mainwin::test
