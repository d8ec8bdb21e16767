// The mean of the cumulative rates, and what is left of the recording at it.
#include "desktop/net/TransferMeter.h"

#include <charconv>

namespace vexlin::net {

namespace {

constexpr uint64_t kMiB = 1048576;

// Leading decimal digits; a sign or no digits give 0.
uint64_t SizeOf(const std::string& text)
{
    uint64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

} // namespace

TransferMeter::TransferMeter(const std::string& totalSizeMb) : totalSizeMb_(SizeOf(totalSizeMb)) {}

TransferMeter::Mark TransferMeter::mark(uint64_t totalBytes, int64_t elapsedMs)
{
    Mark mark;
    mark.mib = totalBytes / kMiB;
    mark.seconds = elapsedMs / 1000;
    const double received = double(totalBytes) / double(kMiB);
    const double elapsed = double(elapsedMs) * 0.001;
    if (received > 0 && elapsed > 0) {
        rateSum_ += received / elapsed;
        ++samples_;
        mark.rate = rateSum_ / double(samples_);
        // More received than the list announced leaves nothing to wait for.
        const uint64_t remainingMb = totalSizeMb_ > mark.mib ? totalSizeMb_ - mark.mib : 0;
        const uint64_t seconds = uint64_t(double(remainingMb) / mark.rate);
        mark.hours = seconds / 3600;
        mark.minutes = seconds % 3600 / 60;
        mark.secs = seconds % 3600 % 60;
    }
    return mark;
}

} // namespace vexlin::net
