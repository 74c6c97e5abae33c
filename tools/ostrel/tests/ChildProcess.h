#pragma once

// Runs a program as a child process for tests, with every wait bounded: a child that does
// not finish in time is killed, so a hang fails the test instead of stalling the suite.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

/// What a finished child left behind.
struct ChildResult {
  /// The exit status; -1 when the child was killed or ended by a signal.
  int exitCode = -1;
  /// The signal that ended the child, 0 when it exited.
  int signal = 0;
  /// Whether the wait ran out and the child was killed.
  bool timedOut = false;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  /// Starts `argv[0]` (a path) with `argv`. With `captureOutput`, the child's stdout and
  /// stderr go to pipes that Finish collects; otherwise they are the test's own.
  /// Returns null and sets `error` when the program cannot be started.
  static std::optional<ChildProcess> Start(const std::vector<std::string>& argv, bool captureOutput,
                                           std::string& error);

  /// Starts a child with captured output and waits (at most `timeout`) for it to finish.
  static ChildResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  /// Kills and reaps a child still running.
  ~ChildProcess();

  pid_t pid() const noexcept { return m_pid; }
  /// Whether the child has not ended yet (reaps it when it has).
  bool Running();
  /// Sends `signal` to the child.
  bool Signal(int signal) const;
  /// Waits at most `timeout` for the child to end, collecting captured output meanwhile;
  /// kills it when the time runs out.
  ChildResult Finish(std::chrono::milliseconds timeout);

 private:
  ChildProcess() = default;
  void CloseOutputs();

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::optional<int> m_status;  // the raw wait status once reaped
  std::string m_outText;
  std::string m_errText;
};

}  // namespace korvane::testing
