// How a job reaches the main window: every text and signal as a window
// message, sent (the job waits until the window has handled it) while the
// program runs, posted once it is ending. It is also the report the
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

private:
    void deliver(int message, const std::string& text = {});

    std::shared_ptr<ui::WindowHandle> window_;
    std::atomic<bool> ending_{false};
};

} // namespace vexlin::jobs
