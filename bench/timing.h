// Timing helpers of the benchmark: wall-clock milliseconds of a piece of work, and medians.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

template<class F>
double timeMs(F &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The median of the ratios of measurements taken side by side, round by round.
inline double pairedRatio(const std::vector<double> &measured, const std::vector<double> &reference)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size() && i < reference.size(); ++i)
        ratios.push_back(measured[i] / reference[i]);
    return median(std::move(ratios));
}

} // namespace bench
