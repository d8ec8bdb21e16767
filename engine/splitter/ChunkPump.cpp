// The chunk pump: the read, validate and parse loop, the chunk jump and the
// pause and stop flags.
#include "engine/splitter/ChunkPump.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/ty/TyFormat.h"

namespace vexlin {

namespace {

constexpr auto kPausePoll = std::chrono::milliseconds(50);

} // namespace

void WaitWhilePaused()
{
    // runFlag is tested as well, so that stopping a paused run ends the wait.
    while (engine().pauseFlag && engine().runFlag)
        std::this_thread::sleep_for(kPausePoll);
}

bool ChunkPump::jump(uint64_t chunks)
{
    uint64_t bytes = chunks * static_cast<uint64_t>(kChunkSize);
    Msg("Jumping %" PRIu64 " chunks into input (%" PRIu64 " total bytes)\n", chunks, bytes);
    if (reader_.seek(static_cast<int64_t>(bytes)) >= 0)
        return true;
    // An input that cannot seek, such as a pipe, is read past instead.
    std::vector<uint8_t> scratch(kChunkSize);
    // Reads may come back short, so the loop counts the bytes received, not the calls. It starts
    // from where the reader stands, and the last request is cut to what is left so that it does
    // not run past the target.
    while (bytes > 0) {
        int want = bytes < scratch.size() ? static_cast<int>(bytes) : kChunkSize;
        int got = reader_.read(scratch.data(), want);
        // The input ending before the target counts as a failure, just like a read error.
        if (got <= 0) {
            Msg("ERROR: Could not seek within the input to chunk #%" PRIu64 "!\n", chunks);
            return false;
        }
        bytes -= static_cast<uint64_t>(got);
    }
    return true;
}

int ChunkPump::run(const PumpSettings& settings)
{
    std::vector<uint8_t> chunk(kChunkSize);
    int result = 0;
    while (engine().runFlag) {
        // A limit of 0 means none. counter_ also counts bad and short blocks, so they use up the
        // limit too.
        if (settings.limitChunks != 0 && counter_ >= settings.limitChunks)
            break;
        if (settings.holdWhilePaused)
            WaitWhilePaused();
        // The pause may have ended because the run was stopped; without this second test one more
        // chunk would be read.
        if (!engine().runFlag)
            break;
        // Taken before the read moves the reader on, so that badChunks records where the chunk
        // starts.
        int64_t position = reader_.streamPosition();
        errno = 0;
        const uint8_t* bytes = chunk.data();
        // A lending reader points bytes at its own memory and chunk stays unused, so the code
        // below must go through bytes.
        int got = reader_.lends() ? reader_.lend(kChunkSize, bytes) : reader_.read(chunk.data(), kChunkSize);
        if (got < 0) {
            Msg("Error reading %s: %s\n", settings.inputName, std::strerror(errno ? errno : EIO));
            result = -1;
            break;
        }
        if (got == 0)
            break;
        // A short last piece of a TyStream is not a chunk; a program stream
        // demultiplexer takes blocks of any length.
        if (got == kChunkSize || splitter_.takesShortBlocks()) {
            splitter_.curChunkOffset = position;
            ++engine().counters.chunksRead;
            if (splitter_.checkNumRecs(bytes)) {
                MsgFrom(1, "??? Parsing chunk #%5" PRIu64 "...\n", counter_);
                // A chunk rejected here joins badChunks, but this loop raises chunksBad only for a
                // failed record count.
                if (splitter_.ParseChunk(bytes, got) < 0)
                    splitter_.badChunks.push_back(position);
            } else {
                MsgFrom(1, "Main Pump: Bad Chunk! Skipping!\n");
                ++engine().counters.chunksBad;
                splitter_.badChunks.push_back(position);
            }
        } else {
            engine().counters.tailBytes += static_cast<uint64_t>(got);
        }
        ++counter_;
        if (settings.progress)
            settings.progress(counter_);
    }
    // Reached after a stop, the limit or a read error as well, so the frames held back still go
    // out.
    splitter_.EndOfInput();
    return result;
}

} // namespace vexlin
