// What a worker thread keeps of a window: a handle that outlives the window.
// Posting through it after the window has ended drops the message; a send
// that the window can no longer answer (it ended before or while the message
// waited) reports that it failed, so a worker never blocks on a window that
// is gone and never touches freed memory.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/ui/Window.h"

namespace vexlin::ui {

// A send's answer on its way back to the waiting thread: set once, with the
// controller's result, or with nothing when the window went first.
using Reply = std::promise<std::optional<intptr_t>>;

// The window side of a handle: how a message reaches the window's thread.
class Mailbox {
public:
    virtual ~Mailbox() = default;
    virtual bool onWindowThread() const = 0;
    // On the window's thread: the controller's answer now (nothing once ended).
    virtual std::optional<intptr_t> handleNow(const WindowMessage& message) = 0;
    // From any thread: queue for the window's thread. A queued reply is
    // answered when handled, and with nothing when the window goes first.
    virtual void enqueue(WindowMessage message, std::shared_ptr<Reply> reply) = 0;
};

class WindowHandle {
public:
    explicit WindowHandle(Mailbox* mailbox) : mailbox_(mailbox) {}
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;

    // False, and the message dropped, once the window has ended.
    bool post(WindowMessage message);
    // The controller's result; nothing when the window has ended or ends
    // before it handled the message.
    std::optional<intptr_t> send(WindowMessage message);
    bool alive() const;

    // The window ends: from now on posts are dropped and sends fail. Called
    // on the window's thread.
    void detach();

private:
    mutable std::mutex mutex_;
    Mailbox* mailbox_;
};

} // namespace vexlin::ui
