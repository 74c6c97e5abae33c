/*
 * Starts a program with posix_spawn, its stdout and stderr optionally led into two pipes, and
 * waits for it against a steady-clock deadline. Start hands back an object that owns the process
 * and the read ends; Finish alternates a non-blocking look at the child with a short poll of the
 * pipes. Once m_status is set the pid has been reaped, and nothing may signal or wait for it
 * again, because the system may give the number to another process.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

extern char** environ;

namespace korvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what `fd` has into `text`; closes it at end of file.
void ReadSome(int& fd, std::string& text) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // An interrupted or not yet ready read keeps the descriptor for the next round; another error
    // ends the stream just as end of file does, so Finish does not wait on it.
    CloseFd(fd);
  }
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                bool captureOutput, std::string& error) {
  if (argv.empty()) {
    error = "no program given";
    return std::nullopt;
  }
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of the started program; the copies made by dup2 below do
  // not carry the flag and stay open as its stdout and stderr.
  if (captureOutput && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) {
    error = std::string{"cannot make a pipe: "} + std::strerror(errno);
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (captureOutput) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A write end left open here would keep the reads from ever reaching end of file, even after the
  // child is gone.
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  // posix_spawn returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    return std::nullopt;
  }
  ChildProcess child;
  child.m_pid = pid;
  child.m_out = outPipe[0];
  child.m_err = errPipe[0];
  // The move leaves the local object with pid -1, so its destructor kills nothing.
  return child;
}

ChildResult ChildProcess::Run(const std::vector<std::string>& argv,
                              std::chrono::milliseconds timeout) {
  std::string error;
  auto child = Start(argv, true, error);
  if (!child) {
    ChildResult result;
    // A failed start shows as exitCode -1, signal 0 and timedOut false, with the reason in err.
    result.err = error;
    return result;
  }
  return child->Finish(timeout);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid{std::exchange(other.m_pid, -1)},
      m_out{std::exchange(other.m_out, -1)},
      m_err{std::exchange(other.m_err, -1)},
      m_status{std::exchange(other.m_status, std::nullopt)},
      m_outText{std::move(other.m_outText)},
      m_errText{std::move(other.m_errText)} {}

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && !m_status) {
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  CloseOutputs();
}

void ChildProcess::CloseOutputs() {
  CloseFd(m_out);
  CloseFd(m_err);
}

bool ChildProcess::Running() {
  if (m_pid <= 0) return false;
  if (m_status) return false;
  int status = 0;
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
  return !m_status;
}

bool ChildProcess::Signal(int signal) const {
  return m_pid > 0 && !m_status && ::kill(m_pid, signal) == 0;
}

ChildResult ChildProcess::Finish(std::chrono::milliseconds timeout) {
  ChildResult result;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Running();
    // The child's end alone is not enough: what it wrote just before may still lie in the pipes.
    // Without capture both descriptors are -1 from the start.
    if (m_status && m_out < 0 && m_err < 0) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      // Also reached when the child has ended but another process still holds a pipe open; its
      // exit status is then kept.
      result.timedOut = true;
      if (!m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        if (::waitpid(m_pid, &status, 0) == m_pid) m_status = status;
      }
      break;
    }
    // Wake at least every 20 ms to look at the child, even when it writes nothing.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The cast rounds down, so 1 is added: 0.4 ms left gives 0 + 1 = 1 and not a zero wait that
    // spins, while 500 ms gives min(501, 20) = 20.
    const int waitMs = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 20));
    pollfd fds[2];
    nfds_t count = 0;
    if (m_out >= 0) fds[count++] = pollfd{m_out, POLLIN, 0};
    if (m_err >= 0) fds[count++] = pollfd{m_err, POLLIN, 0};
    if (::poll(count > 0 ? fds : nullptr, count, waitMs) > 0) {
      for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == m_out) {
          ReadSome(m_out, m_outText);
        } else {
          ReadSome(m_err, m_errText);
        }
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
  return result;
}

}  // namespace korvane::testing
