// The chunk pump every front end runs after the analysis: read a chunk,
// validate it, parse it, note the bad ones, report progress, until the input
// ends, the run is stopped or the chunk limit is reached. Kelpo runs it on
// its main thread, the desktop program on its job thread, the live download
// over the data connection.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/readers/BaseReader.h"
#include "engine/splitter/BaseSplitter.h"

namespace vexlin {

struct PumpSettings {
    // Leave the loop when the chunk counter reaches this; 0 for no limit.
    // The counter starts at the number of chunks the analysis read, so a
    // limit of that many or fewer reads no chunk at all.
    uint64_t limitChunks = 0;
    // Names the input in the read error message.
    const char* inputName = "";
    // Called after every chunk with the counter (progress marks, a progress
    // bar); may be empty.
    std::function<void(uint64_t counter)> progress;
    // Pause holds the loop between chunks. A download turns this off: its
    // reader slows the transfer instead, so the server's flow never stops.
    bool holdWhilePaused = true;
};

// Holds while the pause flag is set; stopping the run ends a pause.
void WaitWhilePaused();

class ChunkPump {
public:
    ChunkPump(BaseReader& reader, BaseSplitter& splitter) : reader_(reader), splitter_(splitter) {}

    // Positions the input `chunks` whole chunks in, before the analysis:
    // prints "Jumping ..." and seeks, or reads past the chunks when the input
    // cannot seek. False (with a message) when the input ends or fails first.
    [[nodiscard]] bool jump(uint64_t chunks);

    // The loop. When it ends the demultiplexer is told that the input ended
    // (it hands on what it still holds). 0, or -1 after a read error (the
    // message is printed).
    [[nodiscard]] int run(const PumpSettings& settings);

    uint64_t counter() const { return counter_; }

private:
    BaseReader& reader_;
    BaseSplitter& splitter_;
    uint64_t counter_ = BaseSplitter::kAnalysisChunks;
};

} // namespace vexlin
