// How a job reaches the main window: every text and signal as a window
// message, in order, through the window's one queue. Questions (the pop-up,
// a warning box) and the end of a job are sent: the job waits until the
// window has handled them, and so everything before them. Log and status
// texts are posted, and every kWaitEvery-th of them sent, so the job never
// runs more than that many messages ahead of the window and never pays a
// round trip to the window's thread for each dot of its progress. Once the
// program is ending everything is posted. It is also the report the
// recording server client's downloads write to.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "desktop/jobs/JobRequest.h"
#include "desktop/net/ClientReport.h"
#include "desktop/ui/WindowHandle.h"

namespace vexlin::jobs {

class JobWindow : public net::ClientReport {
public:
    explicit JobWindow(std::shared_ptr<ui::WindowHandle> window) : window_(std::move(window)) {}

    void log(const std::string& text) override { deliver(mainmsg::Log, text); }
    void status(const std::string& text) override { deliver(mainmsg::Status, text); }
    // Downloads never touch the list box.
    void clearShowLines() override {}
    void addShowLine(const std::string&) override {}
    void warning(const std::string& text) override;
    void refreshFreeSpace() override { deliver(mainmsg::FreeSpace); }
    void progress(uint64_t) override {} // the status line says it

    // +4 and +5: the controls come back, the Get button reads "Get".
    void jobFinished();
    // The Cutdesk command line in the "Test" box; returns once it is closed.
    void popup(const std::string& commandLine);

    // The program is ending: from now on messages are posted, and boxes
    // (which nobody would answer) are left out.
    void endSending() { ending_ = true; }
    bool ending() const { return ending_; }

    // The most log and status texts posted before the job waits for the
    // window.
    static constexpr int kWaitEvery = 32;

private:
    enum class Wait { Now, InTurn };
    void deliver(int message, const std::string& text = {}, Wait wait = Wait::InTurn);

    std::shared_ptr<ui::WindowHandle> window_;
    std::atomic<bool> ending_{false};
    std::atomic<int> unanswered_{0}; // posted since the last send
};

} // namespace vexlin::jobs
