// The desktop program's main window on every side: a Refresh, a Get and an
// Abort against recsim with the job thread behind the window; and, under
// the X server, the real vexlin program ending from its close box while a
// download runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "desktop/app/DesktopResources.h"
#include "desktop/mainwin/MainWindow.h"
#include "engine/core/Engine.h"
#include "tests/behaviour/Side.h"
#include "tests/behaviour/Sides.h"
#include "tests/support/RecsimProcess.h"
#include "tests/support/TyBuilder.h"

extern char** environ;

namespace vexlin::behaviour {

namespace {

namespace fs = std::filesystem;
namespace mainid = app::mainid;

// A fresh folder for one case, removed with everything in it.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/vexlin-mainwin-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

std::string Recording() {
    std::string error;
    std::string path =
        test::CachedRecording(test::DefaultOptions(test::Layout::kSeries2), nullptr, &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Settles until `done` holds, at most `seconds` of the real clock.
bool SettleUntil(Side& side, const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        side.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A settings file that skips the first start's Donations window.
void WriteSettings(const std::string& directory, const std::string& address, const std::string& local) {
    std::ofstream(directory + "/Vexlin.ini", std::ios::binary)
        << "ADDR:" << address << "\r\nLDIR:" << local << "\r\nNUMRUNS:1\r\n";
}

} // namespace

TEST_F(Behaviour, TheMainWindowRefreshesGetsAndAbortsAgainstRecsim) {
    Scratch scratch;
    const std::string served = scratch / "served", local = scratch / "local";
    fs::create_directories(served);
    fs::create_directories(local);
    const std::string recording = Recording();
    for (const char* name : {"A.ty", "B.ty", "C.ty"}) fs::copy_file(recording, served + "/" + name);
    test::RecsimProcess server(served, {"--rate", "6000000"});
    ASSERT_NE(server.port, 0) << server.firstLine;
    WriteSettings(scratch.path, "127.0.0.1", local);
    engine().runFlag = 1;
    engine().abortAll = 0;

    mainwin::MainEnvironment environment;
    environment.startup.workingDirectory = [&]() -> std::optional<std::string> { return scratch.path; };
    environment.makeJobs = mainwin::MakeJobThread;
    environment.serverPort = server.port;
    auto made = std::make_unique<mainwin::maindlgController>(std::move(environment));
    mainwin::maindlgController* controller = made.get();
    ui::Window* w = side.open(app::dlg::Main, std::move(made));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->caption(), "Vodu Redeva Alpha #9 rel 18");

    side.click(*w, mainid::Refresh);
    ASSERT_TRUE(SettleUntil(side, [&] { return w->listCount(mainid::ShowList) == 3 && !controller->working(); }, 30))
        << w->text(mainid::Log);
    EXPECT_TRUE(w->isEnabled(mainid::Get));
    EXPECT_TRUE(w->listText(mainid::ShowList, 0).find("A") != std::string::npos);

    side.click(*w, mainid::SelectAll);
    side.settle();
    EXPECT_EQ(w->listSelection(mainid::ShowList), (std::vector<int>{0, 1, 2}));
    side.click(*w, mainid::Get);
    ASSERT_TRUE(SettleUntil(side, [&] { return w->text(mainid::Get) == "Abort"; }, 10));
    EXPECT_FALSE(w->isEnabled(mainid::Refresh));
    // The first whole, then Abort while the second arrives.
    const std::string second = local + "/B.ty";
    ASSERT_TRUE(SettleUntil(
        side,
        [&] {
            std::error_code error;
            return fs::file_size(second, error) >= 2 * 131072 && !error;
        },
        60))
        << w->text(mainid::Log);
    // The pointer leaves the button first (a move to where it already is
    // is no move to the X server).
    side.click(*w, mainid::Status);
    side.click(*w, mainid::Get);
    ASSERT_TRUE(SettleUntil(side, [&] { return !controller->working(); }, 30)) << w->text(mainid::Log);
    EXPECT_EQ(w->text(mainid::Get), "Get");
    EXPECT_TRUE(w->isEnabled(mainid::Get));
    EXPECT_TRUE(w->isEnabled(mainid::Refresh));
    const std::string log = w->text(mainid::Log);
    EXPECT_NE(log.find("Aborting processing....\r\n"), std::string::npos) << log;
    EXPECT_TRUE(Bytes(local + "/A.ty") == Bytes(recording));
    EXPECT_FALSE(fs::exists(local + "/C.ty"));
    side.close(*w);
}

namespace {

pid_t Start(const std::vector<std::string>& argv, const std::string& directory, const std::string& output) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status once it has ended within `seconds`; -1 when it did not
// (it is then killed).
int WaitFor(pid_t pid, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Shell(const std::string& command, const std::string& output) {
    RunWhilePumping({"sh", "-c", command + " > '" + output + "' 2>/dev/null"}, false);
    std::string text = Bytes(output);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

} // namespace

// The real program under the X server: started in a folder of its own with
// recsim on the recording server's own port (on a loopback address of the
// case's own), driven by keys through the menus, ended by a click on the
// close box of openbox's frame while the download runs.
TEST_F(Behaviour, TheProgramEndsFromItsCloseBoxWhileADownloadRuns) {
    VEXLIN_NEED(Needs::WindowManager, "the real program's frame comes from a window manager");
    Scratch scratch;
    const std::string served = scratch / "served", local = scratch / "local", work = scratch / "work";
    for (const std::string& d : {served, local, work}) fs::create_directories(d);
    fs::copy_file(Recording(), served + "/Show-Pilot.ty");

    // recsim on port 3565 of an address of 127/8 that no other run takes.
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    std::string address;
    pid_t server = -1;
    for (int attempt = 0; attempt < 5 && server < 0; ++attempt) {
        address = "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 250) + "." +
                  std::to_string(1 + random() % 250);
        pid_t pid = Start({std::string(VEXLIN_BIN_DIR) + "/recsim", "--address", address, "--port", "3565", "--rate",
                           "1000000", served},
                          scratch.path, scratch / "recsim.log");
        if (WaitUntil([&] { return Bytes(scratch / "recsim.log").find("listening") != std::string::npos; }, 5)) {
            server = pid;
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ASSERT_GT(server, 0) << Bytes(scratch / "recsim.log");
    WriteSettings(work, address, local);

    pid_t program = Start({std::string(VEXLIN_BIN_DIR) + "/vexlin"}, work, scratch / "vexlin.log");
    ASSERT_GT(program, 0);
    const std::string id = Shell("xdotool search --sync --onlyvisible --name 'Vodu Redeva Alpha'", scratch / "id");
    ASSERT_FALSE(id.empty()) << Bytes(scratch / "vexlin.log");
    auto keys = [&](const std::string& chord) {
        RunWhilePumping({"xdotool", "windowactivate", "--sync", id, "key", "--clearmodifiers", chord}, false);
    };
    auto recsimSaw = [&](const std::string& what) { return Bytes(scratch / "recsim.log").find(what) != std::string::npos; };

    keys("alt+v");
    keys("r"); // View > Refresh
    ASSERT_TRUE(WaitUntil([&] { return recsimSaw("SHOWING"); }, 20)) << Bytes(scratch / "recsim.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the list reaches the window
    keys("alt+v");
    keys("a"); // View > Select All
    keys("alt+f");
    keys("g"); // File > Get Selected
    const std::string target = local + "/Show-Pilot.ty";
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            return fs::file_size(target, error) >= 131072 && !error;
        },
        30))
        << Bytes(scratch / "recsim.log");

    // The close box: the top right corner of the frame openbox draws above
    // the window (xwininfo gives the window's place on the screen).
    const std::string info = Shell("xwininfo -id " + id, scratch / "geometry");
    auto field = [&](const std::string& name) {
        size_t at = info.find(name);
        return at == std::string::npos ? -1 : atoi(info.c_str() + at + name.size());
    };
    const int x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:"), width = field("Width:");
    ASSERT_TRUE(x >= 0 && y >= 0 && width > 0) << info;
    RunWhilePumping({"xdotool", "mousemove", std::to_string(x + width - 11), std::to_string(y - 10), "click", "1"},
                    false);
    int status = WaitFor(program, 15);
    EXPECT_EQ(status, 0) << Bytes(scratch / "vexlin.log");
    const uint64_t size = fs::file_size(target);
    EXPECT_EQ(size % 131072, 0u); // whole chunks kept
    EXPECT_LT(size, fs::file_size(served + "/Show-Pilot.ty")); // the download was cut short
    const std::string settings = Bytes(work + "/Vexlin.ini");
    EXPECT_NE(settings.find("NUMRUNS:2"), std::string::npos) << settings;
    EXPECT_NE(settings.find("ADDR:" + address), std::string::npos) << settings;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

} // namespace vexlin::behaviour
