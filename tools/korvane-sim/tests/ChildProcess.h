#pragma once

// A child process for tests: started with posix_spawn, its standard output and error
// captured through pipes, every wait bounded by a deadline. A child still running when
// the object goes is killed and reaped, so a failing test leaves no process behind.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane_test {

/// How a child ended.
struct ExitStatus {
  bool exited = false;  // exited on its own (code is valid) rather than killed by a signal
  int code = 0;
  int signal = 0;
};

class ChildProcess {
 public:
  /// The environment of this process, with each key of `environment` removed (nullopt)
  /// or set to the given value.
  using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

  /// Starts `program` with `args`; throws std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const EnvironmentChanges& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Reads standard output until it contains `text` or `limit` passes; true when found.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  /// Waits for the child to end, at most `limit`; nullopt when it is still running.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds limit);
  void SendSignal(int signal) const;

  /// What the child wrote so far; after WaitForExit returned, everything it wrote.
  const std::string& Output();
  const std::string& Errors();

 private:
  void Drain(int fd, std::string& into) const;

  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string output_;
  std::string errors_;
};

}  // namespace korvane_test
