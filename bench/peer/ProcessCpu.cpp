/*
 * Adds up a process's CPU time from /proc in two ways, from the tick counts in its stat file and
 * from the nanosecond counts of its live threads; callers subtract two readings to get the cost of
 * a span.
 */
#include "ProcessCpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::bench::peer {

CpuTime ReadCpuTime(pid_t pid) {
  CpuTime cpu;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream statFile(dir + "/stat");
  std::string stat;
  if (!std::getline(statFile, stat)) return cpu;
  // The command name in parentheses may hold spaces: count the fields after its ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return cpu;
  // The text after the parenthesis starts at field 3, which is why the count below does too.
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {  // fields 14 and 15: utime, stime
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  // At 100 ticks a second, 250 ticks make 2.5 s.
  cpu.statSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(dir + "/task", ec)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long onCpu = 0;
    // A thread that ends during the walk fails to read and adds nothing.
    if (schedstat >> onCpu) cpu.schedSeconds += static_cast<double>(onCpu) / 1e9;
  }
  cpu.ok = true;
  return cpu;
}

}  // namespace korvane::bench::peer
