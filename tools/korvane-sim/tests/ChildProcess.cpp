/*
 * Spawns a program with its input from /dev/null and its output and errors on pipes, then offers
 * bounded waits on it. WaitForOutput pulls only standard output into its buffer, while WaitForExit
 * polls for the end and then drains both pipes, so the error text stays empty until the exit has
 * been seen. The reaped flag, set by WaitForExit, tells the destructor whether there is still a
 * process to kill.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace korvane_test {
namespace {

// An inherited variable named in the changes is left out first and added back only if it has a
// value, so a changed key never appears twice.
std::vector<std::string> MergedEnvironment(const ChildProcess::EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    const std::string key = variable.substr(0, variable.find('='));
    if (changes.find(key) == changes.end()) result.push_back(variable);
  }
  for (const auto& [key, value] : changes) {
    if (value) result.push_back(key + "=" + *value);
  }
  return result;
}

// The pointers borrow from `strings`, which must stay alive and unchanged while they are used. The
// closing null is how posix_spawn finds the end of each list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

ExitStatus Decode(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const EnvironmentChanges& environment) {
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  // Close-on-exec keeps the original pipe ends out of the child; the copies dup2 makes on 1 and 2
  // do not carry the flag and survive.
  if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = MergedEnvironment(environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envpPointers = Pointers(envp);
  // posix_spawn returns the error number itself, so the message is built from `failure` and not
  // from errno. It takes the program as a path and does not search PATH.
  const int failure = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argvPointers.data(),
                                    envpPointers.data());
  // The parent must give up its own write ends after the spawn, or reads would never reach end of
  // file once the child is gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  stdout_ = out[0];
  stderr_ = err[0];
  if (failure != 0) {
    ::close(stdout_);
    ::close(stderr_);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(failure));
  }
}

ChildProcess::~ChildProcess() {
  // Once reaped, the process id may belong to another process, so it must not be signalled again.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::close(stdout_);
  ::close(stderr_);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The search covers everything read so far, so text that arrived during an earlier wait, or
  // split over two reads, is found.
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{stdout_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the remaining time decides.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    std::array<char, 4096> chunk{};
    const ssize_t n = ::read(stdout_, chunk.data(), chunk.size());
    if (n <= 0) return false;  // the child closed its output
    output_.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<ExitStatus> ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. The check comes before the deadline test, so even a
    // zero limit looks once.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      Drain(stdout_, output_);
      Drain(stderr_, errors_);
      return Decode(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::SendSignal(int signal) const { ::kill(pid_, signal); }

const std::string& ChildProcess::Output() { return output_; }
const std::string& ChildProcess::Errors() { return errors_; }

// Reads what is left once the child is gone: every write end is closed, so this ends at
// end of file.
void ChildProcess::Drain(int fd, std::string& into) const {
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n > 0) {
      into.append(chunk.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace korvane_test
