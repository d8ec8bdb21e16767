// The list exchanges' thread and the report that posts to the main window.
#include "desktop/mainwin/ListWork.h"

#include <atomic>
#include <thread>

#include "desktop/jobs/JobRequest.h"
#include "desktop/net/ClientReport.h"

namespace vexlin::mainwin {

namespace {

std::atomic<int> running{0};

class PostingReport : public net::ClientReport {
public:
    PostingReport(ui::WindowHandle& window, bool& listed) : window_(window), listed_(listed) {}
    void log(const std::string& text) override { window_.post({jobs::mainmsg::Log, 0, 0, text}); }
    void status(const std::string& text) override { window_.post({jobs::mainmsg::Status, 0, 0, text}); }
    // The lines are made from the new table when it is handed over.
    void clearShowLines() override { listed_ = true; }
    void addShowLine(const std::string&) override {}
    void warning(const std::string& text) override { window_.post({jobs::mainmsg::Warning, 0, 0, text}); }
    void refreshFreeSpace() override { window_.post({jobs::mainmsg::FreeSpace, 0, 0, ""}); }
    void progress(uint64_t) override {}

private:
    ui::WindowHandle& window_;
    bool& listed_;
};

} // namespace

int ListExchangesRunning() { return running.load(); }

void StartListWork(std::shared_ptr<ui::WindowHandle> window, std::unique_ptr<maindlgController::ListWork> work) {
    // Detached: it owns everything it touches, and a window that went
    // before it ends drops its messages.
    ++running;
    std::thread([window = std::move(window), work = std::move(work)] {
        PostingReport report(*window, work->listed);
        if (work->deleting) net::delete_shows(work->server, work->selection, &work->list, report);
        else net::fetch_show_list(work->server, &work->list, report);
        window->send({ownmsg::ListWorkDone, reinterpret_cast<intptr_t>(work.get()), 0, ""});
        --running;
    }).detach();
}

} // namespace vexlin::mainwin
