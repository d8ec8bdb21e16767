// What one conversion run met and did, counted where the demultiplexer and
// the writers meet each event (where they print its message): the figures of
// the repair report. Plain data the engine context holds; the run resets it
// at its start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlin {

// One stream's frames: handed on by the demultiplexer, and put into the
// outputs, with the span of the written time stamps (the writer's output
// line: repaired, less what the cuts took out).
struct StreamCounters {
    uint64_t received = 0; // units the demultiplexer handed to the writer
    uint64_t written = 0;  // frames in the outputs
    bool anyWritten = false;
    int64_t firstWrittenPts = 0; // of the first frame written
    int64_t writtenEnd = 0;      // latest written stamp plus one frame's duration

    void noteWritten(int64_t pts, int64_t duration)
    {
        if (!anyWritten)
            firstWrittenPts = pts;
        writtenEnd = anyWritten ? std::max(writtenEnd, pts + duration) : pts + duration;
        anyWritten = true;
        ++written;
    }
};

struct RunCounters {
    // Chunks.
    uint64_t chunksRead = 0;       // whole chunks (program stream blocks) read, the analysis's included
    uint64_t chunksBad = 0;        // refused by the record table check, or damaged inside
    uint64_t chunksDuplicate = 0;  // the chunk just before, once more
    uint64_t chunksOutOfOrder = 0; // out of sequence: skipped
    uint64_t chunksReordered = 0;  // one place early: put back where it belongs
    uint64_t chunksNoMedia = 0;    // neither audio nor video
    uint64_t tailBytes = 0;        // a short last piece of a TyStream, not parsed
    uint64_t chunksSkipped = 0;    // every chunk not parsed (the demultiplexer's list of bad chunks)

    // Audio repair.
    uint64_t audioHolesFilled = 0;
    uint64_t silentFramesFilled = 0;
    uint64_t audioHolesNotFilled = 0;
    uint64_t audioDuplicatesDropped = 0;
    uint64_t audioFramesRetimed = 0; // stamps out of line, re-timed after the audio before them

    // Time stamps.
    uint64_t videoStampResets = 0; // the video went back more than ten frames: carried on after the last
    uint64_t audioStampResets = 0; // the audio went back with the video and follows its correction

    // Video the start rule left out (before the first I-frame, and the
    // B-frames right after it).
    uint64_t videoDroppedAtStart = 0;
    // The video the start rule let through, on the repaired time line of the
    // intake (before any cut): the recording's span that the cuts divide.
    bool videoKept = false;
    int64_t videoKeptFirstPts = 0;
    int64_t videoKeptEnd = 0; // latest stamp plus one frame's duration

    // What the analysis found (-1 until it did): the recorder layout and the
    // audio coding, by the engine's numbers.
    int recorder = -1;
    int audioCoding = -1;
    // The run wrote a key file: it indexes frames, it holds none.
    bool keyFile = false;

    // Every file a writer opened in the run, in order.
    std::vector<std::string> outputs;

    StreamCounters video;
    StreamCounters audio;
};

} // namespace vexlin
