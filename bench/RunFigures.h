#pragma once

// Percentiles of one run's samples, and the spread of a figure over several runs, for the road benchmarks that
// report pooled figures beside each run's.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// The value at the fraction of the sorted samples (nearest rank); 0 without samples.
inline double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

struct RunFigures {
    size_t count = 0;
    double p50 = 0, p90 = 0, p99 = 0;

    static RunFigures of(const std::vector<double>& values) {
        return {values.size(), percentile(values, 0.5), percentile(values, 0.9), percentile(values, 0.99)};
    }
};

// The lowest, median and highest of one figure over runs.
struct Spread {
    double low = 0, median = 0, high = 0;

    static Spread of(const std::vector<double>& values) {
        if (values.empty()) {
            return {};
        }
        return {*std::min_element(values.begin(), values.end()), percentile(values, 0.5),
                *std::max_element(values.begin(), values.end())};
    }
    template <class Run, class Member> static Spread of(const std::vector<Run>& runs, Member member) {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(run.*member);
        }
        return of(values);
    }
};

} // namespace bench
