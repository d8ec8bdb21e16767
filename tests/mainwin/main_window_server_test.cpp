// The Server menu of the main window with telsim (and recsim behind it) on
// loopback: Start, Stop, Show and Hide, their refusals, the prompt wait, a
// refused connection and a flood of output.
#include "tests/mainwin/MainWindowFixture.h"
#include "tests/net/TelsimProcess.h"

namespace vexlin::mainwin::test {
namespace {

using app::ctl::ServerText;
namespace dlg = app::dlg;
constexpr int kStart = 40114, kShow = 40115, kHide = 40116, kStop = 40120;

class MainWindowServer : public MainWindowTest {
protected:
    MainWindowServer() {
        telnet.settleMilliseconds = 20;
        telnet.promptWaitMilliseconds = 1500;
    }
    void StartTelsim(std::vector<std::string> options = {}) {
        telsim = std::make_unique<vexlin::test::TelsimProcess>(
            std::move(options), std::vector<std::string>{"--address", "127.0.0.1", "--port", "0", served()});
        ASSERT_NE(telsim->port, 0) << telsim->firstLine;
        telnet.telnetPort = telsim->port;
    }
    ui::MemoryWindow* Output() const { return system.findModeless(dlg::ServerOutput); }
    std::string Shown() const { return Output() ? Output()->text(ServerText) : std::string(); }
    bool WaitShown(const std::string& part, int milliseconds = 15000) {
        return system.pumpUntil([&] { return Shown().find(part) != std::string::npos; }, milliseconds);
    }
    const std::string& LastBox() const { return system.boxes().back().text; }

    std::unique_ptr<vexlin::test::TelsimProcess> telsim;
};

TEST_F(MainWindowServer, StartRunsTheServerShowsItsOutputAndStopEndsIt) {
    StartTelsim();
    Open();
    ASSERT_TRUE(window->chooseMenu(kStart));
    ASSERT_NE(Output(), nullptr);
    EXPECT_EQ(Output()->caption(), "Harvestd Output Window");
    EXPECT_EQ(Output()->owner(), window);
    ASSERT_TRUE(WaitShown("recsim listening on 127.0.0.1 port")) << Shown();
    EXPECT_EQ(Shown().find("Telneting to the TIVO...\r\nConnecting to '127.0.0.1'\r\nConnected...\r\n"
                           "We got 'bash-2.02# ' which is the prompt!\r\nbash-2.02# "
                           "/var/hack/harvestd_mfs7 -s /var/hack/RecList.tcl\r\n"),
              0u)
        << Shown();
    EXPECT_TRUE(controller->server()->running());

    // Start again: refused while one runs.
    const size_t boxes = system.boxes().size();
    ASSERT_TRUE(window->chooseMenu(kStart));
    ASSERT_EQ(system.boxes().size(), boxes + 1);
    EXPECT_EQ(LastBox(), "Sorry... You already have a server processing running. You must stop it first...\r\n");

    // Stop: the window goes, the connection closes and the server with it.
    ASSERT_TRUE(window->chooseMenu(kStop));
    EXPECT_EQ(Output(), nullptr);
    EXPECT_FALSE(controller->server()->running());
    EXPECT_TRUE(telsim->waitFor("connection closed"));
    EXPECT_TRUE(telsim->waitFor("recsim stopped"));
    ASSERT_TRUE(window->chooseMenu(kStop));
    EXPECT_EQ(LastBox(), "Sorry... You have to have a server processing running to be able to stop it...\r\n");

    // A new Start runs in a new window.
    ASSERT_TRUE(window->chooseMenu(kStart));
    ASSERT_TRUE(WaitShown("recsim listening")) << Shown();
    EXPECT_EQ(Shown().find("Telneting to the TIVO..."), 0u);
}

TEST_F(MainWindowServer, TheCloseBoxHidesTheWindowShowBringsItBackAndItFollowsTheMainWindow) {
    StartTelsim();
    Open();
    ASSERT_TRUE(window->chooseMenu(kStart));
    ASSERT_TRUE(WaitShown("recsim listening")) << Shown();
    ui::MemoryWindow* output = Output();
    const std::string text = Shown();

    // Minimised and restored with the main window while shown.
    window->setState(ui::WindowState::Minimised);
    EXPECT_EQ(output->state(), ui::WindowState::Minimised);
    window->setState(ui::WindowState::Normal);
    EXPECT_EQ(output->state(), ui::WindowState::Normal);

    // The close box only hides it: the server keeps running.
    output->closeBox();
    EXPECT_EQ(output->state(), ui::WindowState::Hidden);
    EXPECT_FALSE(controller->server()->shown());
    EXPECT_TRUE(controller->server()->running());
    // Hidden, it stays hidden whatever the main window does.
    window->setState(ui::WindowState::Minimised);
    window->setState(ui::WindowState::Normal);
    EXPECT_EQ(output->state(), ui::WindowState::Hidden);
    ASSERT_TRUE(window->chooseMenu(kShow));
    EXPECT_EQ(Output(), output);
    EXPECT_EQ(output->state(), ui::WindowState::Normal);
    EXPECT_EQ(Shown(), text);
    output->setRect({-20, -10, 30, 40}); // its place as the settings keep it
    ASSERT_TRUE(window->chooseMenu(kHide));
    EXPECT_EQ(output->state(), ui::WindowState::Hidden);
    EXPECT_EQ(telsim->log().find("connection closed"), std::string::npos);

    // Closing the program closes the connection and keeps the window's place.
    window->closeBox();
    EXPECT_TRUE(telsim->waitFor("recsim stopped"));
    std::ifstream ini(fs::path(dir.path()) / "Vexlin.ini", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(saved.find("SERVERRECT:0,0,100,100\n"), std::string::npos) << saved;
}

TEST_F(MainWindowServer, NoPromptWithinTheWaitGivesItsBoxAndEndsTheLauncher) {
    StartTelsim({"--no-prompt"});
    Open();
    const size_t boxes = system.boxes().size();
    ASSERT_TRUE(window->chooseMenu(kStart));
    ASSERT_TRUE(system.pumpUntil([&] { return system.boxes().size() > boxes && Output() == nullptr; }, 15000));
    EXPECT_EQ(system.boxes().back().text,
              "Starting the server failed. Never received the telnet prompt.\r\nPlease check you Settings and try again.");
    EXPECT_EQ(system.boxes().back().caption, "Vexlin harvestd error");
    EXPECT_FALSE(controller->server()->running());
    EXPECT_TRUE(telsim->waitFor("connection closed"));
    // Nothing runs, so Stop refuses and Start may try again.
    ASSERT_TRUE(window->chooseMenu(kStop));
    EXPECT_EQ(LastBox(), "Sorry... You have to have a server processing running to be able to stop it...\r\n");
}

TEST_F(MainWindowServer, ARefusedConnectionIsShownInTheWindowUntilStopped) {
    telnet.telnetPort = 1; // nothing listens on port 1 of loopback
    Open();
    ASSERT_TRUE(window->chooseMenu(kStart));
    ASSERT_TRUE(WaitShown("ERROR: Failed to Connect!\r\n")) << Shown();
    EXPECT_EQ(Shown(), "Telneting to the TIVO...\r\nConnecting to '127.0.0.1'\r\nERROR: Failed to Connect!\r\n");
    EXPECT_TRUE(controller->server()->running());
    ASSERT_TRUE(window->chooseMenu(kStop));
    EXPECT_EQ(Output(), nullptr);
}

TEST_F(MainWindowServer, AFloodOfOutputKeepsTheWindowAnsweringAndItsTextBounded) {
    StartTelsim({"--flood-bytes", std::to_string(10u << 20)});
    Open();
    ASSERT_TRUE(window->chooseMenu(kStart));
    // The launcher waits for each batch to be shown, so the windows' queue
    // holds a handful of messages at most, whatever the flood's size, and a
    // command is taken at once. (The queue's depth is what is bounded: one
    // pump goes on while the launcher keeps sending.)
    size_t mostAtOnce = 0;
    bool hidden = false;
    const bool done = system.pumpUntil(
        [&] {
            mostAtOnce = std::max(mostAtOnce, system.pendingMessages());
            system.pump();
            if (!hidden && Shown().size() > 20000) {
                EXPECT_TRUE(window->chooseMenu(kHide));
                EXPECT_TRUE(window->chooseMenu(kShow));
                hidden = true;
            }
            return Shown().find("flood done\r\n") != std::string::npos;
        },
        120000);
    ASSERT_TRUE(done) << Shown().size();
    EXPECT_TRUE(hidden);
    EXPECT_LE(mostAtOnce, 16u);
    EXPECT_LE(Shown().size(), kServerTextLimit + 2047);
    EXPECT_NE(Shown().find("\r\n30%\r\n"), std::string::npos);
    ASSERT_TRUE(WaitShown("recsim listening"));
}

} // namespace
} // namespace vexlin::mainwin::test
