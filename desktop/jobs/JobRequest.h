// The one job description the main window hands the job thread, the window
// messages the worker threads send back, and the job thread itself: one
// worker that sleeps on an automatic-reset event and runs one job at a time
// (downloads and the processing of files on disk).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/Settings.h"
#include "desktop/net/ShowList.h"
#include "desktop/ui/Window.h"

namespace vexlin::ui {
class WindowHandle;
}

namespace vexlin::jobs {

// Job commands, by their stored numbers.
namespace command {
constexpr int Get = 0, Idle = 1, IdleInitial = 3, Quit = 4, GetParts = 5, Split = 6, KeyFiles = 7, Edit = 8,
              Multiplex = 9, MultiplexNewFormat = 10;
} // namespace command

// The main window's messages from the other threads.
namespace mainmsg {
constexpr int Log = ui::kUserMessage + 0;      // text: appended to the log
constexpr int Status = ui::kUserMessage + 1;   // text: replaces the status line
constexpr int Enable = ui::kUserMessage + 4;   // work finished: the controls come back
constexpr int GetCaption = ui::kUserMessage + 5; // the Get button reads "Get" again
constexpr int FreeSpace = ui::kUserMessage + 6;  // show the free space again
} // namespace mainmsg

// The most selected shows one Get takes.
constexpr size_t kGetSelectionLimit = 200;

// One job, filled by the main window while the job thread waits. The job
// works on copies of everything it is given (the show entries included), so
// nothing the window does while it runs (a Refresh, a sort, a settings
// change) changes anything under it.
struct JobRequest {
    int command = command::IdleInitial;
    // Get: the entries, in selection order (their list indexes beside them,
    // for the messages); Get Parts: the one entry.
    std::vector<net::ShowEntry> shows;
    std::vector<size_t> indexes;
    std::string address;           // the "Tivo Address:" text
    std::string downloadDirectory; // the local directory, ending in "/"
    std::string partList;          // Get Parts: the chosen parts, "/"-separated, no leading "/"
    bool vob = false;              // multiplexers write DVD VOB output
    bool newFormat = false;        // the new-format multiplexer
    bool splitPerSegment = false;  // one file per kept segment of the cut list
    std::vector<std::string> files; // the file commands' inputs
    // The settings as they were when the job started.
    app::Settings settings;
    int verbosity = 0;
    int jumpChunks = 0;   // "Set Initial Jump": chunks skipped at the start of each file
    int lengthChunks = 0; // "Set Length": the chunk limit, 0 for none
    std::string programDirectory; // where cutdesk is looked for
    uint16_t serverPort = 0;      // 0: the recording server's own port (tests set their own)
};

// The job thread. Start it once; submit() hands it a job (only while none
// runs: the window disables the commands that start one); stop() asks it to
// quit. Every message goes to `window` (the main window's handle).
class JobThread {
public:
    explicit JobThread(std::shared_ptr<ui::WindowHandle> window);
    ~JobThread(); // stops and joins
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    void start();
    void submit(JobRequest request);
    // The quit command; waits at most `waitMilliseconds` for the thread (a
    // job still running is aborted first: the run flag cleared, whole
    // chunks kept).
    void stop(int waitMilliseconds = 25);
    bool busy() const; // a job is running

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vexlin::jobs
