// The block-writing thread of large outputs.
#include "engine/readers/BackgroundWriter.h"

namespace vexlin {

BackgroundWriter::~BackgroundWriter() { stop(); }

void BackgroundWriter::start(FileReader* file, size_t blockSize)
{
    // Ends an earlier run before its blocks are replaced; once the thread is joined, the fields
    // below can be set without the lock.
    stop();
    file_ = file;
    if (blockSize != blockSize_ || !blocks_[0]) {
        for (auto& block : blocks_)
            block.reset(new uint8_t[blockSize]);
        blockSize_ = blockSize;
    }
    fill_ = next_ = queued_ = 0;
    stopping_ = false;
    error_ = 0;
    reported_ = false;
}

int BackgroundWriter::submit(size_t used)
{
    // The thread starts with the first full block: an output of one block
    // is written by finish on the caller's thread.
    if (used > 0 && !thread_.joinable())
        thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    if (used > 0 && !error_) {
        used_[fill_] = used;
        // All three blocks may be queued only for a moment: with two waiting and the third handed
        // over, the caller sleeps until one is written.
        ++queued_;
        fill_ = (fill_ + 1) % kBlocks;
        wake_.notify_all();
        // The next block to fill must not be one the thread still writes.
        wake_.wait(lock, [this] { return queued_ < kBlocks || error_; });
    }
    lock.unlock();
    return checkFailure();
}

int BackgroundWriter::drain()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return queued_ == 0 || error_; });
    }
    return checkFailure();
}

int BackgroundWriter::finish(size_t used)
{
    if (thread_.joinable()) {
        int submitted = submit(used);
        int stopped = stop();
        // A failure seen by submit wins, but stop has run by then in either case, so the thread is
        // ended.
        return submitted != 0 ? submitted : stopped;
    }
    if (used > 0 && checkFailure() == 0) {
        int error = file_->writeAllQuiet(blocks_[fill_].get(), used);
        std::lock_guard<std::mutex> lock(mutex_);
        if (error && !error_)
            error_ = error;
    }
    return checkFailure();
}

int BackgroundWriter::stop()
{
    if (!thread_.joinable())
        return checkFailure();
    int result = drain();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the thread cannot test the condition, miss the notification
        // and then sleep on, which would block the join.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return result;
}

int BackgroundWriter::checkFailure()
{
    int error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied out so that reporting runs without the lock; reported_ is touched by the caller's
        // thread alone.
        error = error_;
    }
    if (!error)
        return 0;
    if (!reported_) {
        reported_ = true;
        file_->reportWriteError(error);
    }
    return -1;
}

void BackgroundWriter::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return queued_ > 0 || stopping_; });
        if (queued_ == 0)
            return; // stopping with nothing left
        int index = next_;
        // The write runs unlocked so the caller can go on filling. The block still counts in
        // queued_, which keeps submit from handing it out again.
        lock.unlock();
        int error = file_->writeAllQuiet(blocks_[index].get(), used_[index]);
        lock.lock();
        next_ = (next_ + 1) % kBlocks;
        // Lowered only after the write, so drain cannot return while a block is still on its way.
        --queued_;
        if (error && !error_) {
            error_ = error;
            // Emptying the queue also lets a caller waiting in submit or drain go on.
            queued_ = 0; // nothing after a failed block is written
        }
        wake_.notify_all();
    }
}

} // namespace vexlin
