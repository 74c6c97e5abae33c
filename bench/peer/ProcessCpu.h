#pragma once

// CPU time a process has used so far, read from /proc.

#include <sys/types.h>

namespace korvane::bench::peer {

struct CpuTime {
  /// utime + stime of /proc/<pid>/stat (clock-tick resolution), in seconds.
  double statSeconds = 0.0;
  /// The sum over the process's threads of /proc/<pid>/task/<tid>/schedstat's time on the
  /// CPU (nanosecond resolution, threads still alive only), in seconds.
  double schedSeconds = 0.0;
  bool ok = false;
};

/// The CPU time process `pid` has used; `ok` false when /proc has no such process.
CpuTime ReadCpuTime(pid_t pid);

}  // namespace korvane::bench::peer
