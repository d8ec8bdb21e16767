// Posts and sends through a handle that may outlive its window.
#include "desktop/ui/WindowHandle.h"

namespace vexlin::ui {

bool WindowHandle::post(WindowMessage message) {
    std::lock_guard lock(mutex_);
    if (!mailbox_) return false;
    mailbox_->enqueue(std::move(message), nullptr);
    return true;
}

std::optional<intptr_t> WindowHandle::send(WindowMessage message) {
    std::future<std::optional<intptr_t>> answer;
    {
        std::unique_lock lock(mutex_);
        if (!mailbox_) return std::nullopt;
        if (mailbox_->onWindowThread()) {
            // The window can only end on this thread, so it stays while the
            // controller runs; unlocked, since the controller may end it.
            Mailbox* here = mailbox_;
            lock.unlock();
            return here->handleNow(message);
        }
        auto reply = std::make_shared<Reply>();
        answer = reply->get_future();
        mailbox_->enqueue(std::move(message), std::move(reply));
    }
    return answer.get();
}

bool WindowHandle::alive() const {
    std::lock_guard lock(mutex_);
    return mailbox_ != nullptr;
}

void WindowHandle::detach() {
    std::lock_guard lock(mutex_);
    mailbox_ = nullptr;
}


void Window::post(WindowMessage message) { handle()->post(std::move(message)); }
intptr_t Window::send(WindowMessage message) { return handle()->send(std::move(message)).value_or(0); }

} // namespace vexlin::ui
