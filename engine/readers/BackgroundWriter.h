// Writes an output file in large blocks on a thread of its own, so that the
// kernel's copy of one block overlaps the building of the next. The caller
// fills blocks on its own thread; a failed write is reported on the caller's
// thread, once, at the next submit or drain.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/readers/FileReader.h"

namespace vexlin {

class BackgroundWriter {
public:
    BackgroundWriter() = default;
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Makes ready to write `file` in blocks of `blockSize` bytes; the
    // writing thread starts with the first full block.
    void start(FileReader* file, size_t blockSize);
    bool running() const { return thread_.joinable(); }

    // The block to fill next (blockSize bytes).
    uint8_t* block() { return blocks_[fill_].get(); }
    size_t blockSize() const { return blockSize_; }

    // Hands the first `used` bytes of the current block over and makes the
    // next free block current. 0, or -1 once a write has failed (the failure
    // has then been reported, and nothing more is written).
    int submit(size_t used);
    // Waits until everything handed over is written. 0, or -1 as for submit.
    int drain();
    // Hands the last `used` bytes of the current block over, waits until
    // everything is written and ends the thread. 0, or -1 as for submit.
    int finish(size_t used);
    // Drains and ends the thread.
    int stop();
    // A failure of this output is no longer reported (the calls still
    // return -1 for it): the run has reported a failure of its own already.
    void keepQuiet() { reported_ = true; }

private:
    static constexpr int kBlocks = 3;

    void run();
    int checkFailure();

    FileReader* file_ = nullptr;
    size_t blockSize_ = 0;
    // Left uninitialised: the writers fill every byte they hand over.
    std::unique_ptr<uint8_t[]> blocks_[kBlocks];
    size_t used_[kBlocks] = {};
    int fill_ = 0;    // block being filled by the caller
    int next_ = 0;    // next block the thread writes
    int queued_ = 0;  // blocks handed over and not yet written
    bool stopping_ = false;
    int error_ = 0;   // first system error of the thread
    bool reported_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace vexlin
