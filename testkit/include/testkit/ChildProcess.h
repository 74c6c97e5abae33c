#pragma once

// Runs a program as a child process for tests, with every wait bounded: a child that does
// not finish in time is killed, so a hang fails the test instead of stalling the suite, and
// a child still running when its object goes is killed and reaped, so a failing test leaves
// no process behind. The child's standard input is /dev/null.

#include <sys/types.h>

#include <chrono>
#include <map>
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

/// Changes to the test's own environment for a child: each key is removed (nullopt) or set
/// to the given value; every other variable is passed on as it is.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

class ChildProcess {
 public:
  /// Starts `argv[0]` (an absolute path) with `argv` and the test's environment changed by
  /// `environment`, in the folder `workingDirectory` (empty: the test's own). With
  /// `captureOutput`, the child's stdout and stderr go to pipes that the waits below
  /// collect; otherwise they are the test's own.
  /// Returns null and sets `error` when the program cannot be started.
  static std::optional<ChildProcess> Start(const std::vector<std::string>& argv, bool captureOutput,
                                           std::string& error,
                                           const EnvironmentChanges& environment = {},
                                           const std::string& workingDirectory = {});

  /// Starts a child with captured output (and `environment` as in Start) and waits, at most
  /// `timeout`, for it to finish. A child that cannot be started gives exit code -1 and the
  /// reason in `err`.
  static ChildResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const EnvironmentChanges& environment = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  /// Kills and reaps a child still running.
  ~ChildProcess();

  pid_t pid() const noexcept { return m_pid; }
  /// Whether the child has not ended yet (reaps it when it has).
  bool Running();
  /// Sends `signal` to the child; false when it has ended or the signal cannot be sent.
  bool Signal(int signal) const;

  /// Collects captured output until stdout contains `text` or `timeout` passes; true when
  /// found. False at once when stdout is not captured or has closed without `text`.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  /// As WaitForOutput, for the child's standard error.
  bool WaitForErrors(const std::string& text, std::chrono::milliseconds timeout);
  /// Waits like WaitForErrors until standard error holds a whole line (ended by '\n') that
  /// starts with `start`; returns that line without its '\n', or nullopt.
  std::optional<std::string> WaitForErrorLine(const std::string& start,
                                              std::chrono::milliseconds timeout);
  /// Waits at most `timeout` for the child to end and its captured output to close,
  /// collecting the output meanwhile. Leaves a child that is still running alone.
  bool WaitForExit(std::chrono::milliseconds timeout);
  /// Waits like WaitForExit, then kills a child still running; hands over all the output
  /// collected (also by earlier waits).
  ChildResult Finish(std::chrono::milliseconds timeout);

  /// The captured output collected so far.
  const std::string& Output() const noexcept { return m_outText; }
  const std::string& Errors() const noexcept { return m_errText; }

 private:
  ChildProcess() = default;
  /// Reads captured output and reaps the child until `done()` holds or `timeout` passes;
  /// returns whether `done()` held.
  template <typename Done>
  bool CollectUntil(std::chrono::milliseconds timeout, Done done);
  /// Reads what the child wrote within `wait` (less when it writes sooner).
  void ReadOutputs(std::chrono::milliseconds wait);
  bool Ended() const noexcept { return (m_pid <= 0 || m_status) && m_out < 0 && m_err < 0; }
  void CloseOutputs();

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  std::optional<int> m_status;  // the raw wait status once reaped
  std::string m_outText;
  std::string m_errText;
};

}  // namespace korvane::testing
