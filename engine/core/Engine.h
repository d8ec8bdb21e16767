// The engine context (state shared by one run of the pipeline) and the one
// message function every part of the engine prints through.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/cuts/CutTables.h"
#include "engine/run/RunCounters.h"

namespace vexlin {

class BaseWriter;

// The two optional audio stages between a writer's intake and its output.
struct AudioStageSettings {
    int patchHoles = 0;       // fill holes with silent frames
    int transcode = 0;        // re-encode through the transcoder plug-in
    int target = 0;           // the transcoding target (1 to 8)
    int sampleRate = 48000;   // output rate of the transcoder, Hz
    int bitRate = 192000;     // output bit rate of the transcoder, bit/s
};

// Engine-wide state. Only one run is active at a time; what another thread
// reads while a run goes on (the run, abort-all and pause flags the window
// thread sets, the verbosity every printing thread reads) is atomic.
struct EngineContext {
    std::atomic<int> runFlag{1};
    std::atomic<int> abortAll{0};
    std::atomic<int> pauseFlag{0};
    std::atomic<int> verbosity{0}; // 0..3, set by the front end
    uint32_t frameDuration = 3003; // 90 kHz ticks per video frame (3600 at 25 Hz)
    int palFlag = 0;               // set for 25 Hz recordings
    BaseWriter* currentWriter = nullptr;
    std::string audioExtension = "m2a"; // extension of the audio elementary stream
    std::string outputDirectory;        // empty: outputs go beside the given name
    CutTable cuts;                      // loaded from a cut file before a run
    ChapterTable chapters;
    std::string programDirectory;       // where the plug-ins and helper programs are looked for
    AudioStageSettings audio;           // hole patching and transcoding of the audio
    int mpeg2encQuality = 1;            // mpeg2enc's -q for re-encoded GOPs (1 or 2)
    RunCounters counters;               // what the current run met and did (its repair report)
};

EngineContext& engine();

// Names the run's writer in the engine for as long as it lives; the pointer
// is cleared once the writer is gone.
struct CurrentWriter {
    explicit CurrentWriter(BaseWriter* writer) { engine().currentWriter = writer; }
    ~CurrentWriter() { engine().currentWriter = nullptr; }
    CurrentWriter(const CurrentWriter&) = delete;
    CurrentWriter& operator=(const CurrentWriter&) = delete;
};

// Puts every field of the context back to its start value (tests, and the
// desktop program between jobs).
void ResetEngine();

// The message sink receives every formatted message. The default writes to
// standard output and flushes it.
//
// Threads: the sink is set once per job, before the job's thread starts
// printing (a front end sets it at start-up, the desktop program before it
// wakes its job thread), and is not changed while any thread may print.
// Messages may come from any thread; each is formatted on the caller's
// stack and handed to the sink whole, so a sink that is itself safe for
// concurrent calls (the desktop's posts a copy to its window's thread) gets
// every message intact.
using MessageSink = std::function<void(const char* text, size_t length)>;
void SetMessageSink(MessageSink sink); // an empty sink restores the default

// Prints always (damage reports, errors, the normal output of a run).
void Msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints only when the verbosity is exactly `level` ("at verbosity 2").
void MsgAt(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints when the verbosity is `level` or more ("at verbosity 1 or more").
void MsgFrom(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MsgV(const char* format, va_list args);

// Collects every message printed while it lives; restores the previous sink
// when it goes. Used by tests and by front ends that show messages later;
// like SetMessageSink, made and dropped while no other thread prints.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const std::string& text() const { return text_; }
    bool contains(const std::string& part) const { return text_.find(part) != std::string::npos; }
    void clear() { text_.clear(); }

private:
    std::string text_;
    MessageSink previous_;
};

} // namespace vexlin
