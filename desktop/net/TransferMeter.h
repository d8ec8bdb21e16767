// The rate and time remaining of a transfer, worked out at each whole MiB.
#pragma once

#include <cstdint>
#include <string>

namespace vexlin::net {

class TransferMeter {
public:
    // `totalSizeMb` is the entry's TotalSize text (megabytes); text that is
    // no number counts as 0.
    explicit TransferMeter(const std::string& totalSizeMb);

    struct Mark {
        uint64_t mib = 0;         // whole MiB received
        int64_t seconds = 0;      // elapsed
        double rate = 0;          // MiB per second: the mean of the rates at every mark so far
        uint64_t hours = 0, minutes = 0, secs = 0; // time remaining
    };
    // At a total that is a whole number of MiB, `elapsedMs` after the start.
    Mark mark(uint64_t totalBytes, int64_t elapsedMs);

private:
    uint64_t totalSizeMb_ = 0;
    double rateSum_ = 0;
    uint64_t samples_ = 0;
};

} // namespace vexlin::net
