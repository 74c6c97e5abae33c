#pragma once

// Order statistics of a set of durations, for the benchmark's tables.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace korvane::bench {

struct Summary {
  std::size_t count = 0;
  double p50 = 0.0;
  double p99 = 0.0;
  double max = 0.0;
};

/// p50, p99 and max of `samples` (nearest rank); zeros when there are none.
inline Summary Summarize(std::vector<double> samples) {
  Summary s;
  s.count = samples.size();
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const auto rank = [&](double q) {
    const auto i = static_cast<std::size_t>(q * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(i, samples.size() - 1)];
  };
  s.p50 = rank(0.50);
  s.p99 = rank(0.99);
  s.max = samples.back();
  return s;
}

}  // namespace korvane::bench
