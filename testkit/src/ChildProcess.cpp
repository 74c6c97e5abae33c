/*
 * Starts a program with posix_spawn, gathers what it writes to stdout and stderr through two
 * pipes, and reaps it. Nothing reads in the background: the waits all go through CollectUntil,
 * which alternates a waitpid check with a short poll of the pipes, so a child that fills a pipe
 * stalls until the next wait. The texts grow until Finish hands them over, so a wait also finds
 * what arrived before it. Once m_status is set the child is reaped and its pid is no longer used.
 */
#include "testkit/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "testkit/Interruptible.h"
#include "testkit/WaitUntil.h"

extern char** environ;

namespace korvane::testing {
namespace {

// Setting the descriptor to -1 makes a second call harmless; closing the old number again could
// hit a file opened since.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what `fd` has into `text`; closes it at end of file.
void ReadSome(int& fd, std::string& text) {
  std::array<char, 4096> buffer{};
  const ssize_t n =
      testkit::RetryInterrupted([&] { return ::read(fd, buffer.data(), buffer.size()); });
  if (n > 0) {
    // One call takes at most 4096 bytes; what is left keeps the pipe readable for the next poll.
    text.append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EAGAIN) {
    // A failed read ends the stream too, or poll would go on reporting the descriptor as ready.
    CloseFd(fd);
  }
}

// The test's environment with `changes` applied, as "KEY=value" strings.
std::vector<std::string> ChangedEnvironment(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable{*entry};
    // Changed variables are left out here and added below, so no key appears twice. With A=1 and
    // B=2 set, changing A to 3 and giving B no value yields just A=3.
    if (!changes.contains(variable.substr(0, variable.find('=')))) result.push_back(variable);
  }
  for (const auto& [key, value] : changes) {
    if (value) result.push_back(key + "=" + *value);
  }
  return result;
}

// The null-terminated array of C strings that posix_spawn takes.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  // The pointers lead into `strings`, which must stay alive and unchanged until the spawn is over.
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                bool captureOutput, std::string& error,
                                                const EnvironmentChanges& environment,
                                                const std::string& workingDirectory) {
  if (argv.empty()) {
    error = "no program given";
    return std::nullopt;
  }
  // Without capture these stay -1, which turns every later CloseFd on them into a no-op.
  std::array<int, 2> outPipe{-1, -1};
  std::array<int, 2> errPipe{-1, -1};
  if (captureOutput &&
      (::pipe2(outPipe.data(), O_CLOEXEC) != 0 || ::pipe2(errPipe.data(), O_CLOEXEC) != 0)) {
    error = std::string{"cannot make a pipe: "} + std::strerror(errno);
    for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) CloseFd(*fd);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child never waits for input from the terminal that runs the tests.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (captureOutput) {
    // The pipes are close-on-exec, so other children do not inherit them; the copies that dup2
    // makes lose that flag and survive the exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  }
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> variables = ChangedEnvironment(environment);
  std::vector<char*> argPointers = Pointers(args);
  std::vector<char*> variablePointers = Pointers(variables);
  pid_t pid = -1;
  // No PATH search happens here, and a relative argv[0] is looked up after the change to
  // `workingDirectory`.
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(),
                               variablePointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or reading would never reach end of file after the
  // child exits.
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  if (rc != 0) {
    // posix_spawn returns its error number, so the text comes from `rc` and not from errno.
    error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    return std::nullopt;
  }
  ChildProcess child;
  child.m_pid = pid;
  child.m_out = outPipe[0];
  child.m_err = errPipe[0];
  return child;
}

ChildResult ChildProcess::Run(const std::vector<std::string>& argv,
                              std::chrono::milliseconds timeout,
                              const EnvironmentChanges& environment) {
  std::string error;
  auto child = Start(argv, true, error, environment);
  if (!child) {
    // A failed start is told only through `err`; the other fields keep their defaults.
    ChildResult result;
    result.err = error;
    return result;
  }
  return child->Finish(timeout);
}

// The source is left with pid -1 and no descriptors, so its destructor neither kills the child nor
// closes the pipes.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid{std::exchange(other.m_pid, -1)},
      m_out{std::exchange(other.m_out, -1)},
      m_err{std::exchange(other.m_err, -1)},
      m_status{std::exchange(other.m_status, std::nullopt)},
      m_outText{std::move(other.m_outText)},
      m_errText{std::move(other.m_errText)} {}

ChildProcess::~ChildProcess() {
  // A reaped pid may already belong to another process, so only an unreaped child is killed.
  // SIGKILL cannot be caught, and the waitpid that follows leaves no zombie.
  if (m_pid > 0 && !m_status) {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    testkit::RetryInterrupted([&] { return ::waitpid(m_pid, &status, 0); });
  }
  CloseOutputs();
}

void ChildProcess::CloseOutputs() {
  CloseFd(m_out);
  CloseFd(m_err);
}

bool ChildProcess::Running() {
  if (m_pid <= 0 || m_status) return false;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended; that
  // second answer comes only once, so the status is kept.
  if (testkit::RetryInterrupted([&] { return ::waitpid(m_pid, &status, WNOHANG); }) == m_pid) {
    m_status = status;
  }
  return !m_status;
}

bool ChildProcess::Signal(int signal) const {
  // A child that has ended but is not yet reaped still owns its pid, so this can return true for
  // it.
  return m_pid > 0 && !m_status && ::kill(m_pid, signal) == 0;
}

void ChildProcess::ReadOutputs(std::chrono::milliseconds wait) {
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  if (m_out >= 0) fds[count++] = pollfd{m_out, POLLIN, 0};
  if (m_err >= 0) fds[count++] = pollfd{m_err, POLLIN, 0};
  // With both pipes closed, `count` is 0 and the poll simply sleeps for `wait`, which keeps
  // CollectUntil from spinning.
  if (testkit::PollUntil(fds.data(), count, testkit::Clock::now() + wait) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    // Any event counts, not just POLLIN: a hang-up without data must reach ReadSome, which then
    // closes the pipe.
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == m_out) {
      ReadSome(m_out, m_outText);
    } else {
      ReadSome(m_err, m_errText);
    }
  }
}

template <typename Done>
bool ChildProcess::CollectUntil(std::chrono::milliseconds timeout, Done done) {
  const testkit::Deadline deadline{timeout};
  return testkit::WaitUntil(deadline, [&] {
    // Looking before the first poll lets a condition that already holds return without waiting.
    Running();
    if (done()) return true;
    // Wake at least every 20 ms to look at the child, even when it writes nothing.
    ReadOutputs(
        std::min(deadline.Left() + std::chrono::milliseconds{1}, std::chrono::milliseconds{20}));
    Running();
    return done();
  });
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  const auto found = [&] { return m_outText.find(text) != std::string::npos; };
  // A closed pipe brings no more text, so the wait ends early then, and at once when output is not
  // captured.
  CollectUntil(timeout, [&] { return found() || m_out < 0; });
  return found();
}

bool ChildProcess::WaitForErrors(const std::string& text, std::chrono::milliseconds timeout) {
  const auto found = [&] { return m_errText.find(text) != std::string::npos; };
  CollectUntil(timeout, [&] { return found() || m_err < 0; });
  return found();
}

std::optional<std::string> ChildProcess::WaitForErrorLine(const std::string& start,
                                                          std::chrono::milliseconds timeout) {
  std::optional<std::string> line;
  const auto found = [&] {
    for (std::size_t at = 0; at < m_errText.size();) {
      const std::size_t end = m_errText.find('\n', at);
      // A line without its newline may still be growing, so it does not match yet.
      if (end == std::string::npos) return false;
      if (m_errText.compare(at, start.size(), start) == 0) {
        line = m_errText.substr(at, end - at);
        return true;
      }
      at = end + 1;
    }
    return false;
  };
  CollectUntil(timeout, [&] { return found() || m_err < 0; });
  if (!line) found();
  return line;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  return CollectUntil(timeout, [this] { return Ended(); });
}

ChildResult ChildProcess::Finish(std::chrono::milliseconds timeout) {
  // After a timeout the child is killed and reaped here, so the result then normally carries
  // SIGKILL as its signal along with the text gathered so far.
  ChildResult result;
  if (!WaitForExit(timeout)) {
    result.timedOut = true;
    if (!m_status && m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      if (testkit::RetryInterrupted([&] { return ::waitpid(m_pid, &status, 0); }) == m_pid) {
        m_status = status;
      }
    }
  }
  CloseOutputs();
  if (m_status) {
    if (WIFEXITED(*m_status)) result.exitCode = WEXITSTATUS(*m_status);
    if (WIFSIGNALED(*m_status)) result.signal = WTERMSIG(*m_status);
  }
  result.out = std::move(m_outText);
  result.err = std::move(m_errText);
  // A moved-from string has no guaranteed content, so both are emptied explicitly.
  m_outText.clear();
  m_errText.clear();
  return result;
}

}  // namespace korvane::testing
