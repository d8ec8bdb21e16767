// The job thread as the main window's job runner.
#include "desktop/jobs/JobRequest.h"
#include "desktop/mainwin/MainWindow.h"

namespace vexlin::mainwin {

namespace {

// Owns the job thread for the window. The thread starts in the constructor, so a runner takes jobs
// as soon as it exists; destroying it runs JobThread's destructor, which can wait seconds for a
// job still ending.
class ThreadRunner : public JobRunner {
public:
    explicit ThreadRunner(std::shared_ptr<ui::WindowHandle> window) : thread_(std::move(window)) { thread_.start(); }
    void submit(jobs::JobRequest request) override { thread_.submit(std::move(request)); }
    void stop(int waitMilliseconds) override { thread_.stop(waitMilliseconds); }

private:
    jobs::JobThread thread_;
};

} // namespace

std::unique_ptr<JobRunner> MakeJobThread(std::shared_ptr<ui::WindowHandle> window) {
    return std::make_unique<ThreadRunner>(std::move(window));
}

} // namespace vexlin::mainwin
