// One conversion run, the sequence every front end shares (Kelpo, the live
// download, key files, the desktop program's jobs): name the writer in the
// engine, open its output, pick the demultiplexer for the input, connect a
// key file writer to it, analyse the first chunks, hand the stream facts to
// the writer, start it, pump the chunks, close it, and say what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/readers/BaseReader.h"
#include "engine/readers/InputSelect.h"
#include "engine/writers/BaseWriter.h"

namespace vexlin {

struct RunSettings {
    std::string output;       // the name the writer's files are made from
    std::string inputName;    // names the input in the read error message
    uint64_t jumpChunks = 0;  // whole chunks skipped before the analysis; 0 for none
    uint64_t limitChunks = 0; // stop at this chunk count (the analysis's included); 0 for none
    bool noOutput = false;    // parse only
    // A recording that arrives over a connection while it is read: the
    // analysis has no HD test, and Pause slows the reader (its own business)
    // in place of holding the pump.
    bool liveInput = false;
    // Called after every chunk with the chunk count; may be empty.
    std::function<void(uint64_t counter)> progress;
    // Called once the pump has ended, before the writer is closed (a
    // download ends its transfer there); not called when the run ends
    // before the pump. May be empty.
    std::function<void()> afterPump;
    // Prints two line feeds after the pump (ends the line of progress marks).
    bool endProgressLine = true;
};

// How a run ended, in the order they are told apart.
enum class RunEnd {
    Complete,          // the input ended and everything was written
    StoppedAtCutToEnd, // the last cut runs to the end: nothing after it is wanted (complete)
    OpenFailed,        // the writer could not open its output (nothing else was done)
    JumpFailed,        // the input ended or failed before the chunks to skip (message printed)
    AnalysisFailed,    // the first chunks were no recording to convert (message printed)
    Aborted,           // the run flag was cleared (Abort, a stop signal)
    ReadFailed,        // the input failed (message printed)
    WriteFailed,       // an output failed (message printed)
    NoVideo,           // everything went well but not one video frame was written
};

// Why an output holds no video.
enum class NoVideoReason {
    None,
    NoIFrame,    // the recording holds no I-frame to start the video with
    AllCut,      // the cut list leaves out every video frame
    NoneWritten, // the writer kept none of the frames it was given
};

struct RunOutcome {
    RunEnd end = RunEnd::Complete;
    NoVideoReason noVideo = NoVideoReason::None;
    uint64_t chunks = 0; // the pump's chunk count when it ended
    bool started = false; // the writer was started (the analysis went through, the pump ran)
    // The run did what was asked: the input ended (or the last cut did) and
    // every output was written.
    bool succeeded() const { return end == RunEnd::Complete || end == RunEnd::StoppedAtCutToEnd; }
};

// The run. The writer (made by MakeWriter, OutputWriter.h, not yet open) is named as the
// engine's current writer for the run; it is closed at the end of every run
// that opened it. Every stage honours the run flag (Abort ends the run as
// Aborted, also while the analysis waits for its first chunks) and the pause
// flag (held between stages and between chunks; a live input slows itself).
// Prints what the stages print; the front end reports OpenFailed, Aborted
// and NoVideo in its own words (ReportNoVideo).
RunOutcome RunConversion(BaseReader& reader, InputKind kind, BaseWriter& writer, const RunSettings& settings);

// "No video frame was written: ..." for a NoVideo outcome; nothing else.
void ReportNoVideo(const RunOutcome& outcome);

} // namespace vexlin
