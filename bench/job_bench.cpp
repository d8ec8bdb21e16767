// One processing job through the desktop program's job thread, as the main
// window runs it: the window's thread answers every message the job sends
// (its log kept as the window keeps it) until the job has finished. Timed
// by bench/job_progress.sh against kelpo doing the same conversion.
// With "unheard" last, the job's window is one that has ended: every message
// is dropped at once (what the job costs without its messages).
// Usage: job_bench RECORDING OUTPUT_DIRECTORY [multiplex|split|keys] [unheard]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "desktop/jobs/JobRequest.h"
#include "desktop/ui/MemoryWindow.h"

namespace {

using namespace vexlin;

// The main window's side: the log and the status line as the window keeps
// them (the log cut back as it grows), and the end of the job.
class BenchWindow : public ui::dlgController {
public:
    explicit BenchWindow(ui::MemoryWindowSystem& system) : system_(system) {}
    intptr_t message(const ui::WindowMessage& message) override
    {
        ++messages;
        if (message.message == jobs::mainmsg::Log) {
            if (log.size() > 21000)
                log.erase(1, 5000);
            log += message.text;
        } else if (message.message == jobs::mainmsg::Status) {
            status = message.text;
        } else if (message.message == jobs::mainmsg::GetCaption) {
            system_.quit(0);
        }
        return 0;
    }
    std::string log, status;
    long messages = 0;

private:
    ui::MemoryWindowSystem& system_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: job_bench RECORDING OUTPUT_DIRECTORY [multiplex|split|keys] [unheard]\n");
        return 2;
    }
    const std::string kind = argc > 3 ? argv[3] : "multiplex";
    ui::ResourceTable table;
    table.add(ui::DialogTemplate{101, "Vexlin", "Courier New", 8, 200, 100, 0, 0, {}});
    ui::MemoryWindowSystem system(table);
    auto owned = std::make_unique<BenchWindow>(system);
    BenchWindow* window = owned.get();
    ui::Window* main = system.createModeless(101, std::move(owned), nullptr);

    const bool unheard = argc > 4 && std::strcmp(argv[4], "unheard") == 0;
    jobs::JobThread jobThread(unheard ? std::make_shared<ui::WindowHandle>(nullptr) : main->handle());
    jobThread.start();
    jobs::JobRequest job;
    job.command = kind == "split"  ? jobs::command::Split
                  : kind == "keys" ? jobs::command::KeyFiles
                                   : jobs::command::Multiplex;
    job.files = {argv[1]};
    job.settings.outputDirectory = std::string(argv[2]) + "/";
    jobThread.submit(job);
    if (unheard) {
        while (jobThread.busy())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    } else {
        system.runMessageLoop();
    }
    jobThread.stop();
    if (std::getenv("JOB_BENCH_LOG"))
        std::fputs(window->log.c_str(), stderr);
    std::fprintf(stderr, "job_bench: %ld messages to the window; status: %s\n", window->messages,
                 window->status.c_str());
    return 0;
}
