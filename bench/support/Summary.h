#pragma once

// The one line per headline figure that every benchmark prints beside its own tables;
// bench/run.sh collects these lines into the summary table that `make bench` ends with.

#include <cstdio>

namespace korvane::bench {

/// Prints "summary<TAB>what<TAB>value<TAB>unit" on standard output.
inline void PrintSummary(const char* what, double value, const char* unit) {
  std::printf("summary\t%s\t%.6g\t%s\n", what, value, unit);
  std::fflush(stdout);
}

}  // namespace korvane::bench
