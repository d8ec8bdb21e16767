// The main window on the in-memory windows, with recsim (or a recording
// stand-in) on loopback and the job runner the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/MainWindow.h"
#include "desktop/ui/MemoryWindow.h"
#include "engine/core/Engine.h"
#include "tests/app/TempDir.h"
#include "tests/support/RecsimProcess.h"

namespace vexlin::mainwin::test {

namespace fs = std::filesystem;
namespace mainid = app::mainid;

// Keeps every job it is given; the test ends them with the job thread's messages.
class RecordingJobs : public JobRunner {
public:
    void submit(jobs::JobRequest request) override { requests.push_back(std::move(request)); }
    void stop(int waitMilliseconds) override { stops.push_back(waitMilliseconds); }
    std::vector<jobs::JobRequest> requests;
    std::vector<int> stops;
};

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() : system(app::DesktopResources()) {
        fs::create_directories(served());
        fs::create_directories(local());
        engine().runFlag = 1;
        engine().abortAll = 0;
        engine().pauseFlag = 0;
    }
    ~MainWindowTest() override {
        if (window && !window->ended()) window->endDialog(0);
        engine().runFlag = 1;
        engine().abortAll = 0;
        engine().pauseFlag = 0;
    }

    std::string served() const { return dir / "served"; }
    std::string local() const { return dir / "local"; }

    // A recording file of `bytes` bytes in the served directory.
    void Serve(const std::string& name, size_t bytes = 1000) {
        std::ofstream(fs::path(served()) / name, std::ios::binary) << std::string(bytes, 'r');
    }

    MainEnvironment Environment() {
        MainEnvironment e;
        e.startup.workingDirectory = [this]() -> std::optional<std::string> { return dir.path(); };
        e.startup.localAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
        e.startup.hostName = [] { return std::string("testhost"); };
        e.startup.freeBytes = [this](const std::string&) { return freeBytes; };
        e.makeJobs = [this](std::shared_ptr<ui::WindowHandle> handle) -> std::unique_ptr<JobRunner> {
            jobHandle = handle;
            if (realJobs) return realJobs(handle);
            auto recording = std::make_unique<RecordingJobs>();
            jobs = recording.get();
            return recording;
        };
        e.serverPort = port;
        e.programDirectory = programDirectory;
        return e;
    }

    // Opens the main window (the Donations window of the first start is
    // closed at once) with the address of the server on loopback.
    void Open() {
        dir.write("Vexlin.ini", "ADDR:127.0.0.1\r\nLDIR:" + local() + "\r\nNUMRUNS:1\r\n");
        auto made = std::make_unique<maindlgController>(Environment());
        controller = made.get();
        system.createModeless(app::dlg::Main, std::move(made), nullptr);
        window = system.findModeless(app::dlg::Main);
        ASSERT_NE(window, nullptr);
        window->setText(mainid::Address, "127.0.0.1");
    }

    // recsim on the served directory.
    void StartServer(std::vector<std::string> options = {}) {
        server = std::make_unique<vexlin::test::RecsimProcess>(served(), std::move(options));
        ASSERT_NE(server->port, 0) << server->firstLine;
        port = server->port;
    }

    // Handles the workers' messages until the list exchange has ended.
    bool Settle(int milliseconds = 20000) {
        return system.pumpUntil([this] { return !controller->listing(); }, milliseconds);
    }

    void Refresh() {
        ASSERT_TRUE(window->click(mainid::Refresh));
        ASSERT_TRUE(Settle());
    }

    // Ends the recorded job as the job thread does.
    void EndJob() {
        window->post({jobs::mainmsg::Enable, 0, 0, ""});
        window->post({jobs::mainmsg::GetCaption, 0, 0, ""});
        system.pump();
    }

    std::string Log() const { return window->text(mainid::Log); }
    bool Logged(const std::string& part) const { return Log().find(part) != std::string::npos; }

    // The controls that a run of work disables, as enabled or not.
    void ExpectIdle() {
        for (int id : {mainid::Refresh, mainid::SelectAll, mainid::Get, mainid::GetParts, mainid::ParseFile,
                       mainid::Close, mainid::Browse, mainid::Delete})
            EXPECT_TRUE(window->isEnabled(id)) << id;
        EXPECT_EQ(window->text(mainid::Get), "Get");
        EXPECT_TRUE(window->menuBarPositionEnabled(0));
        EXPECT_TRUE(window->menuBarPositionEnabled(3));
        EXPECT_FALSE(window->control(mainid::Address)->readOnly);
        EXPECT_FALSE(window->control(mainid::LocalDir)->readOnly);
    }

    TempDir dir;
    ui::MemoryWindowSystem system;
    std::unique_ptr<vexlin::test::RecsimProcess> server;
    uint16_t port = 0;
    std::optional<uint64_t> freeBytes = 5ull << 30;
    std::string programDirectory; // empty: the start directory, as without a program path
    // The job thread, for the tests that run their jobs (MakeJobThread).
    std::function<std::unique_ptr<JobRunner>(std::shared_ptr<ui::WindowHandle>)> realJobs;
    RecordingJobs* jobs = nullptr;
    std::shared_ptr<ui::WindowHandle> jobHandle;
    maindlgController* controller = nullptr;
    ui::MemoryWindow* window = nullptr;
};

} // namespace vexlin::mainwin::test
