// The timing the benchmark programs share: milliseconds since a start and
// the median of a run's figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace vexlin::bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace vexlin::bench
