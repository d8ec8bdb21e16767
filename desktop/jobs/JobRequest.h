// The one job description the main window hands the job thread, the window
// messages the worker threads send back, and the job thread itself: one
// worker that sleeps on an automatic-reset event and runs one job at a time
// (downloads and the processing of files on disk).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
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
// text: the Cutdesk command line, shown in a message box captioned "Test"
// (the Cutdesk pop-up setting); the job waits until it is closed.
constexpr int Popup = ui::kUserMessage + 7;
// text: a warning box (a download's socket buffer refusal, a short write);
// the job waits until it is closed.
constexpr int Warning = ui::kUserMessage + 8;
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
    // Multiplex: a Matroska or MP4 file (kOutputMatroska, kOutputMp4) in
    // place of the program stream; 0 for the program stream.
    int mediaFileKind = 0;
    std::vector<std::string> files; // the file commands' inputs
    // The settings as they were when the job started.
    app::Settings settings;
    int verbosity = 0;
    int jumpChunks = 0;   // "Set Initial Jump": chunks skipped at the start of each file
    int lengthChunks = 0; // "Set Length": the chunk limit, 0 for none
    std::string programDirectory; // where cutdesk is looked for
    uint16_t serverPort = 0;      // 0: the recording server's own port (tests set their own)
};

// The job thread. Start it once; submit() hands it a job (the window
// disables the commands that start one while a job runs; a job submitted
// meanwhile waits its turn, none is lost); stop() asks it to quit. Every
// message goes to `window` (the main window's handle), sent, so the job
// waits until the window has handled each one; once stop() was called they
// are posted instead, so a window busy ending the program never waits on the
// job nor the job on it.
//
// start() makes engine_message the engine's message sink (the log at
// verbosity 0, the writer's .txt log) for every thread of the program;
// the destructor puts the default sink back. The run, abort-all and pause
// flags of the engine context are the Abort and Pause controls: the window
// writes them at any time (Abort: the run flag 0 and the abort-all flag 1;
// Pause: the pause flag complemented).
class JobThread {
public:
    explicit JobThread(std::shared_ptr<ui::WindowHandle> window);
    // Stops and joins. A job still waiting for the window (a send the window
    // cannot answer because its thread is here) is given a few seconds and
    // then left to end on its own: the thread keeps what it uses alive.
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    void start();
    void submit(JobRequest request); // ignored once stop() was called
    // The quit command; waits at most `waitMilliseconds` for the thread (a
    // job still running is aborted first: the run flag cleared, whole
    // chunks kept).
    void stop(int waitMilliseconds = 25);
    bool busy() const; // a job is running

private:
    struct State;
    std::shared_ptr<State> state_; // shared with the thread, which may outlive this
    std::thread thread_;
};

} // namespace vexlin::jobs
