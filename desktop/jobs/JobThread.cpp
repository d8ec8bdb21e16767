// The job thread: one worker that sleeps on an automatic-reset event (a
// mutex and a condition) and runs the jobs the main window hands it, one at
// a time, each on its own copy of the job's description.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/app/Settings.h"
#include "desktop/jobs/CutdeskLaunch.h"
#include "desktop/jobs/EngineMessage.h"
#include "desktop/jobs/FilePump.h"
#include "desktop/jobs/JobDownloads.h"
#include "desktop/jobs/JobRequest.h"
#include "desktop/jobs/JobWindow.h"
#include "desktop/net/ShowList.h"
#include "engine/core/Engine.h"
#include "engine/writers/OutputChoice.h"

namespace vexlin::jobs {

namespace {

// How long the destructor gives a job that is still ending.
constexpr auto kEndingGrace = std::chrono::seconds(5);

// The job's settings reach the engine context when it starts.
void ApplySettings(const JobRequest& job)
{
    // Everything a job needs from its settings is written to the shared engine context here,
    // before the first file or show, so values left by the previous job do not carry over.
    EngineContext& context = engine();
    context.verbosity = job.verbosity;
    context.audioExtension = job.settings.audioExtension.empty() ? "m2a" : job.settings.audioExtension;
    context.outputDirectory = job.settings.outputDirectory;
    // An empty program directory leaves the one already in the context in place.
    if (!job.programDirectory.empty())
        context.programDirectory = job.programDirectory;
    // Quality 2 stays 2 and every other stored value becomes 1, so a setting of 0 or 7 gives 1.
    context.mpeg2encQuality = job.settings.quality == 2 ? 2 : 1;
    const app::TranscodeTarget target = app::TranscodeTargetFor(job.settings.transcodeMode);
    // The audio settings start again from their defaults, so a field not set below cannot keep a
    // value from an earlier job.
    context.audio = AudioStageSettings{};
    context.audio.patchHoles = job.settings.patchAudio ? 1 : 0;
    context.audio.transcode = target.transcode ? 1 : 0;
    context.audio.target = job.settings.transcodeMode;
    context.audio.sampleRate = target.sampleRate;
    context.audio.bitRate = target.bitRate;
    // Cuts belong to the file they were loaded for.
    context.cuts.clear();
    context.chapters.clear();
}

// Each file of a file command: its announcement, its flags, its item.
void RunFileCommand(const JobRequest& job, JobWindow& window)
{
    // Only Split takes this from the network mode; the two multiplex commands set the flag
    // themselves, and the others do not use it.
    const bool multiplexMode = job.settings.networkMode == int(net::NetworkMode::kMultiplex);
    for (const std::string& file : job.files) {
        // The abort-all flag is what ends the whole list. The run flag cannot do it, since it is
        // set again after each file.
        if (engine().abortAll)
            break;
        FileFlags flags;
        flags.newFormat = job.newFormat;
        switch (job.command) {
        case command::Split:
            window.log(net::Format("\r\nSplitting (with cuts): %s\r\n", file.c_str()));
            flags.multiplex = multiplexMode;
            run_file_pump(file, flags, job, window);
            break;
        case command::KeyFiles:
            window.log(net::Format("Generating KeyFrame File: %s\r\n", file.c_str()));
            RunKeyFilePump(file, job, window);
            break;
        case command::Edit:
            window.log(net::Format("\r\nEditing: %s\r\n", file.c_str()));
            launch_cutdesk(file, job, window);
            break;
        case command::Multiplex:
        case command::MultiplexNewFormat:
            window.log(net::Format(job.mediaFileKind == kOutputMatroska ? "\r\nWriting Matroska (with cuts): %s\r\n"
                                   : job.mediaFileKind == kOutputMp4  ? "\r\nWriting MP4 (with cuts): %s\r\n"
                                                                      : "\r\nMux'ing (with cuts): %s\r\n",
                                   file.c_str()));
            flags.multiplex = true;
            // The command decides the format here and replaces the job's own newFormat, which
            // therefore counts only for Split.
            flags.newFormat = job.command == command::MultiplexNewFormat;
            run_file_pump(file, flags, job, window);
            break;
        default: break;
        }
        // A cleared run flag ends only the file in hand, so it is set again for the next one. An
        // Abort also sets abortAll, which the check at the top of the loop still sees.
        engine().runFlag = 1;
    }
}

} // namespace

// What the job thread and its JobThread share. The mutex guards the queue and the three flags; the
// window object keeps its own atomics. The thread and the message sink each hold a reference, so
// the state can outlive the JobThread.
struct JobThread::State {
    explicit State(std::shared_ptr<ui::WindowHandle> handle) : window(std::move(handle)) {}

    JobWindow window;
    std::mutex mutex;
    std::condition_variable signalled;
    std::deque<JobRequest> jobs; // submitted, not yet taken
    bool quit = false;
    bool running = false;  // a job is being run
    bool finished = false; // the loop has ended
    std::condition_variable ended;

    void loop();
    void run(JobRequest& job);
};

void JobThread::State::loop()
{
    for (;;) {
        JobRequest job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate is tested before sleeping, so a job submitted before the thread got
            // here is not missed. Quit is looked at first and wins over jobs still queued.
            signalled.wait(lock, [this] { return quit || !jobs.empty(); });
            if (quit)
                break;
            job = std::move(jobs.front());
            jobs.pop_front();
            // A Quit job takes its turn in the queue, so jobs submitted before it have run by now,
            // whereas stop() drops them.
            if (job.command == command::Quit) {
                quit = true;
                break;
            }
            // Set under the same lock that took the job off the queue, so busy() never sees a
            // moment with neither a queued nor a running job.
            running = true;
        }
        // The job runs with the mutex released; otherwise submit(), stop() and busy() would block
        // the window's thread for the whole job.
        run(job);
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
    finished = true;
    ended.notify_all();
}

void JobThread::State::run(JobRequest& job)
{
    switch (job.command) {
    case command::Idle:
    // The idle commands return without telling the window anything, so no Enable message follows
    // them.
    case command::IdleInitial: return;
    case command::Get:
    case command::GetParts:
    case command::Split:
    case command::KeyFiles:
    case command::Edit:
    case command::Multiplex:
    case command::MultiplexNewFormat: break;
    default:
        window.log(net::Format("There is no job command %d: nothing was done.\r\n", job.command));
        // The window disabled its controls when it submitted the job, so even an unknown command
        // has to report its end.
        window.jobFinished();
        return;
    }
    ApplySettings(job);
    if (job.command == command::Get)
        RunGet(job, window);
    else if (job.command == command::GetParts)
        RunGetParts(job, window);
    else
        RunFileCommand(job, window);
    // The flags are put back before the window hears of the end. Once it has handled Enable it may
    // start another job, and a reset after that could wipe out an Abort meant for the new one.
    engine().runFlag = 1;
    engine().abortAll = 0;
    engine().cuts.clear();
    engine().chapters.clear();
    window.jobFinished();
}

JobThread::JobThread(std::shared_ptr<ui::WindowHandle> window) : state_(std::make_shared<State>(std::move(window))) {}

JobThread::~JobThread()
{
    if (!thread_.joinable())
        return;
    stop(0);
    if (thread_.joinable()) {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // The predicate makes this return at once if the loop ended before the wait began.
        const bool finished = state_->ended.wait_for(lock, kEndingGrace, [this] { return state_->finished; });
        lock.unlock();
        if (finished)
            thread_.join();
        else
            // Still waiting on something (a window that cannot answer, an
            // editor still open): it ends on its own, keeping its state alive.
            thread_.detach();
    }
    SetMessageSink({});
}

void JobThread::start()
{
    if (thread_.joinable())
        return;
    // The thread captures this copy and not the JobThread itself, which may be destroyed while a
    // detached thread is still running.
    std::shared_ptr<State> state = state_;
    thread_ = std::thread([state] { state->loop(); });
    const std::thread::id jobThread = thread_.get_id();
    SetMessageSink([state, jobThread](const char* text, size_t length) {
        engine_message(state->window, jobThread, text, length);
    });
}

void JobThread::submit(JobRequest request)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // After stop() nothing runs any more.
    if (state_->quit)
        return;
    state_->jobs.push_back(std::move(request));
    state_->signalled.notify_one();
}

void JobThread::stop(int waitMilliseconds)
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->quit = true;
        // Jobs not yet taken are dropped; only the running one is left to end.
        state_->jobs.clear();
        if (state_->running) {
            engine().runFlag = 0;
            engine().abortAll = 1;
        }
        // This changes only messages delivered from now on. A send already waiting still needs the
        // window to answer it.
        state_->window.endSending();
        state_->signalled.notify_one();
    }
    if (!thread_.joinable())
        return;
    std::unique_lock<std::mutex> lock(state_->mutex);
    // A negative wait counts as 0. On a timeout the thread stays joinable, and the destructor
    // waits for it again.
    if (state_->ended.wait_for(lock, std::chrono::milliseconds(std::max(waitMilliseconds, 0)),
                               [this] { return state_->finished; })) {
        lock.unlock();
        thread_.join();
    }
}

bool JobThread::busy() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running || !state_->jobs.empty();
}

} // namespace vexlin::jobs
