// The server output window and the launcher session behind the Server menu.
#include "desktop/mainwin/ServerOutput.h"

#include <cerrno>
#include <cstdio>

#include "desktop/app/DesktopResources.h"
#include "desktop/ui/WindowHandle.h"

namespace vexlin::mainwin {

namespace {

using app::ctl::ServerText;

// A log line's buffer holds 2048 characters with its NUL.
constexpr size_t kAppendPiece = 2047;

// The launcher's output as messages to the window's thread. Batches and the
// box are sent, so the launcher waits for the window; once the window has
// gone they fail at once and the launcher is not held up.
class WindowOutput : public net::TelnetOutput {
public:
    explicit WindowOutput(std::shared_ptr<ui::WindowHandle> window) : window_(std::move(window)) {}
    void write(net::OutputBatch batch) override {
        window_->send({servermsg::Output, reinterpret_cast<intptr_t>(&batch), 0, ""});
    }
    void promptMissing() override { window_->send({servermsg::PromptMissing, 0, 0, ""}); }
    void ended() override { window_->post({servermsg::Ended, 0, 0, ""}); }

private:
    std::shared_ptr<ui::WindowHandle> window_;
};

} // namespace

std::optional<ui::Rect> StoredServerRect(const ui::Rect& screen) {
    ui::Rect r = screen;
    if (r.top < 0 && r.left < 0 && r.right < 0 && r.bottom < 0) return std::nullopt; // minimised
    if (r.top < 0) r.top = 0;
    if (r.left < 0) r.left = 0;
    if (r.right < r.left + 100) r.right = r.left + 100;
    if (r.bottom < r.top + 100) r.bottom = r.top + 100;
    return r;
}

// --- the window ------------------------------------------------------------

serveroutController::serveroutController(ServerSession& session, app::Settings& settings)
    : session_(&session), settings_(settings) {}

serveroutController::~serveroutController() {
    if (session_) session_->windowGone();
}

void serveroutController::initDialog() {
    // Placed where it was last left, then shown by the window system.
    const ui::Rect saved = settings_.serverRect;
    window().setRect({saved.left, saved.top, saved.left + std::max(saved.width(), 1),
                      saved.top + std::max(saved.height(), 1)});
    window().setControlRect(ServerText, window().clientRect());
}

void serveroutController::record() {
    if (window().state() != ui::WindowState::Normal) return;
    if (std::optional<ui::Rect> stored = StoredServerRect(window().rect())) settings_.serverRect = *stored;
}

void serveroutController::size(int width, int height) {
    window().setControlRect(ServerText, {0, 0, width, height});
    record();
}

void serveroutController::move(int, int) { record(); }

void serveroutController::close() {
    // Only hidden: the server keeps running and "Sh&ow harvestd" brings it back.
    window().setState(ui::WindowState::Hidden);
    if (session_) session_->hiddenByCloseBox();
}

void serveroutController::append(const std::string& text) {
    ui::Window& w = window();
    for (size_t at = 0; at < text.size(); at += kAppendPiece) {
        const std::string piece = text.substr(at, kAppendPiece);
        if (length_ > kServerTextLimit) {
            w.replaceText(ServerText, 1, 5001, "");
            length_ -= 5000;
            lineStart_ = lineStart_ >= 5001 ? lineStart_ - 5000 : std::min<size_t>(lineStart_, 1);
        }
        w.replaceText(ServerText, length_, length_, piece);
        const size_t lineEnd = piece.rfind('\n');
        if (lineEnd != std::string::npos) lineStart_ = length_ + lineEnd + 1;
        length_ += piece.size();
    }
}

void serveroutController::eraseLine() {
    if (lineStart_ >= length_) return;
    window().replaceText(ServerText, lineStart_, length_, "");
    length_ = lineStart_;
}

void serveroutController::show(const net::OutputBatch& batch) {
    for (const net::OutputPiece& piece : batch) {
        if (piece.eraseLine) eraseLine();
        append(piece.text);
    }
}

intptr_t serveroutController::message(const ui::WindowMessage& message) {
    switch (message.message) {
    case servermsg::Output: show(*reinterpret_cast<const net::OutputBatch*>(message.wparam)); return 1;
    case servermsg::PromptMissing:
        window().system().messageBox(nullptr,
                                     "Starting the server failed. Never received the telnet prompt.\r\nPlease check "
                                     "you Settings and try again.",
                                     "Vexlin harvestd error", ui::box::Ok | ui::box::IconWarning);
        return 1;
    case servermsg::Ended:
        if (session_) session_->launcherEnded();
        return 1;
    default: return 0;
    }
}

// --- the session -----------------------------------------------------------

ServerSession::ServerSession(ui::WindowSystem& system, app::Settings& settings, ServerEnvironment environment)
    : system_(system), settings_(settings), environment_(environment) {}

ServerSession::~ServerSession() { shutdown(); }

bool ServerSession::start(ui::Window& main, const std::string& address, int verbosity) {
    if (running()) return false;
    // A launcher that gave up on the prompt may not have said so yet.
    closeWindow();
    launcher_.reset();
    auto controller = std::make_unique<serveroutController>(*this, settings_);
    serveroutController* made = controller.get();
    ui::Window* window = system_.createModeless(app::dlg::ServerOutput, std::move(controller), &main);
    if (!window) {
        char text[32];
        snprintf(text, sizeof text, "Error x%x", unsigned(errno));
        system_.messageBox(nullptr, text, "CreateDialog", ui::box::Ok | ui::box::IconWarning);
        return false;
    }
    window_ = window;
    controller_ = made;
    shown_ = true;
    net::TelnetOptions options;
    options.address = address.substr(0, 255);
    options.port = environment_.telnetPort;
    options.command = settings_.serverScript;
    options.prompt = settings_.serverPrompt;
    options.verbosity = verbosity;
    options.promptWaitMilliseconds = environment_.promptWaitMilliseconds;
    options.settleMilliseconds = environment_.settleMilliseconds;
    launcher_ = std::make_unique<net::TelnetLauncher>(options, std::make_shared<WindowOutput>(window->handle()));
    return true;
}

bool ServerSession::stop() {
    if (!running()) return false;
    // The thread closes the connection at its next pass; what it still says
    // goes nowhere, so a new Start may follow at once.
    launcher_->stop();
    launcher_.reset();
    closeWindow();
    return true;
}

void ServerSession::show() {
    if (!window_) return;
    window_->setState(ui::WindowState::Normal);
    shown_ = true;
}

void ServerSession::hide() {
    if (!window_) return;
    window_->setState(ui::WindowState::Hidden);
    shown_ = false;
}

void ServerSession::launcherEnded() {
    launcher_.reset();
    closeWindow();
}

void ServerSession::shutdown() {
    if (launcher_) launcher_->stop();
    launcher_.reset();
    closeWindow();
}

void ServerSession::windowGone() {
    window_ = nullptr;
    controller_ = nullptr;
    shown_ = false;
}

void ServerSession::closeWindow() {
    if (controller_) controller_->detach();
    if (window_) window_->endDialog(ui::result::Cancel);
    window_ = nullptr;
    controller_ = nullptr;
    shown_ = false;
}

} // namespace vexlin::mainwin
