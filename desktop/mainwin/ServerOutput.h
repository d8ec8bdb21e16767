// The server output window ("Harvestd Output Window") and the session
// around it: the Server menu starts the launcher thread, which reaches the
// window only through its handle; the window shows what the TiVo's shell and
// the server print, keeps its place in the settings, hides on its close box
// and follows the main window's minimise and restore while it is shown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/app/Settings.h"
#include "desktop/net/TelnetLauncher.h"
#include "desktop/ui/Controller.h"

namespace vexlin::mainwin {

// The output window's messages from the launcher thread.
namespace servermsg {
constexpr int Output = ui::kUserMessage + 0;        // wparam: the net::OutputBatch, sent
constexpr int PromptMissing = ui::kUserMessage + 1; // the warning box, sent
constexpr int Ended = ui::kUserMessage + 2;         // the launcher has ended, posted
} // namespace servermsg

// The rectangle stored for the window's screen rectangle after a move or a
// resize: none while it is minimised (all four negative), else the top and
// left at least 0, and at least 100 pixels across and down.
std::optional<ui::Rect> StoredServerRect(const ui::Rect& screen);

// The most characters the window keeps: past this, each append first drops
// characters 1 to 5000, as the main window's log does.
constexpr size_t kServerTextLimit = 21000;

class ServerSession;

class serveroutController : public ui::dlgController {
public:
    serveroutController(ServerSession& session, app::Settings& settings);
    ~serveroutController() override;

    void initDialog() override;
    intptr_t message(const ui::WindowMessage& message) override;
    void size(int width, int height) override;
    void move(int x, int y) override;
    void close() override;

    // The session goes before the window: nothing more is told to it.
    void detach() { session_ = nullptr; }
    // Appends the edits, each append in pieces of at most 2047 characters.
    void show(const net::OutputBatch& batch);

private:
    void append(const std::string& text);
    void eraseLine();
    void record();

    ServerSession* session_;
    app::Settings& settings_;
    size_t length_ = 0;    // the edit's text, which only this controller writes
    size_t lineStart_ = 0; // where its current line begins
};

// What the main window's Server menu needs besides the settings.
struct ServerEnvironment {
    uint16_t telnetPort = net::telnet::kPort; // telsim in tests listens on its own
    int promptWaitMilliseconds = 20000;
    int settleMilliseconds = 250;
};

class ServerSession {
public:
    ServerSession(ui::WindowSystem& system, app::Settings& settings, ServerEnvironment environment);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    bool running() const { return launcher_ && launcher_->running(); }
    bool shown() const { return shown_; }
    ui::Window* window() const { return window_; }

    // "&Start harvestd": the output window (owned by the main window, which
    // it follows) and the launcher thread on `address`. False and nothing
    // started while one runs, or when the window cannot be made.
    bool start(ui::Window& main, const std::string& address, int verbosity);
    // "  Stop Server (BE CAREFUL)": false when none runs; else the launcher
    // closes the connection at its next pass and the window goes with it.
    bool stop();
    // "Sh&ow harvestd", "&Hide harvestd".
    void show();
    void hide();
    // At exit: the launcher stopped, the window closed, the record reset.
    void shutdown();

    // From the window.
    void hiddenByCloseBox() { shown_ = false; }
    void windowGone(); // destroyed by the window system (its teardown)
    void launcherEnded();

private:
    void closeWindow();

    ui::WindowSystem& system_;
    app::Settings& settings_;
    ServerEnvironment environment_;
    std::unique_ptr<net::TelnetLauncher> launcher_;
    ui::Window* window_ = nullptr;
    serveroutController* controller_ = nullptr;
    bool shown_ = false;
};

} // namespace vexlin::mainwin
