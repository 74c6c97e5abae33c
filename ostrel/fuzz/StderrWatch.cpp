#include "StderrWatch.h"

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "testkit/Interruptible.h"

namespace fuzz {
namespace {

constexpr std::string_view kServerPrefix = "ostrel: server: ";
// The one server line that a peer does cause: a client too slow to take its updates.
constexpr std::string_view kSlowClient = ": too slow";
// Written by TakeServerLines to know that the thread has read everything before it.
constexpr std::string_view kSyncPrefix = "\x01stderr-watch-sync ";
// A partial line longer than this is passed on without waiting for its end.
constexpr std::size_t kLongestHeldLine = 4096;

struct Watch {
  int realFd = -1;
  int readFd = -1;
  std::thread copier;
  std::mutex mutex;
  std::condition_variable synced;
  std::uint64_t syncSeen = 0;
  std::uint64_t syncSent = 0;
  std::vector<std::string> serverLines;
};
// Never destroyed: the thread is left reading at exit.
Watch& g_watch = *new Watch;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        testkit::RetryInterrupted([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One whole line (without its newline) as the copier found it.
void OnLine(std::string_view line) {
  if (line.starts_with(kSyncPrefix)) {
    const std::uint64_t n =
        std::strtoull(std::string{line.substr(kSyncPrefix.size())}.c_str(), nullptr, 10);
    std::lock_guard lock{g_watch.mutex};
    g_watch.syncSeen = n;
    g_watch.synced.notify_all();
    return;
  }
  WriteAll(g_watch.realFd, line);
  WriteAll(g_watch.realFd, "\n");
  if (line.starts_with(kServerPrefix) && line.find(kSlowClient) == std::string_view::npos) {
    std::lock_guard lock{g_watch.mutex};
    g_watch.serverLines.emplace_back(line);
  }
}

void Copy() {
  std::string held;
  char chunk[4096];
  for (;;) {
    const ssize_t n =
        testkit::RetryInterrupted([&] { return ::read(g_watch.readFd, chunk, sizeof chunk); });
    if (n <= 0) break;
    held.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = held.find('\n', start)) != std::string::npos; start = nl + 1) {
      OnLine(std::string_view{held}.substr(start, nl - start));
    }
    held.erase(0, start);
    if (held.size() > kLongestHeldLine) {
      WriteAll(g_watch.realFd, held);
      held.clear();
    }
  }
  WriteAll(g_watch.realFd, held);
}

// Waits until the thread has read everything written to standard error before this call.
void Sync() {
  std::fflush(stderr);
  std::uint64_t n = 0;
  {
    std::lock_guard lock{g_watch.mutex};
    n = ++g_watch.syncSent;
  }
  WriteAll(STDERR_FILENO, std::string{kSyncPrefix} + std::to_string(n) + "\n");
  std::unique_lock lock{g_watch.mutex};
  if (!g_watch.synced.wait_for(lock, std::chrono::seconds{30},
                               [&] { return g_watch.syncSeen >= n; })) {
    WriteAll(g_watch.realFd, "stderr watch: the copying thread is stuck\n");
    std::abort();
  }
}

// At exit: everything written so far is passed on, and standard error is the real one
// again. The thread is left reading: a child the sanitizers started (the symbolizer) may
// hold the pipe open to the end.
void StopWatching() {
  Sync();
  ::dup2(g_watch.realFd, STDERR_FILENO);
  g_watch.copier.detach();
}

}  // namespace

void WatchStderr() {
  int fds[2];
  g_watch.realFd = ::dup(STDERR_FILENO);
  if (g_watch.realFd < 0 || ::pipe(fds) != 0) {
    std::perror("stderr watch");
    std::abort();
  }
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(g_watch.realFd)));
  g_watch.readFd = fds[0];
  ::dup2(fds[1], STDERR_FILENO);
  ::close(fds[1]);
  g_watch.copier = std::thread{Copy};
  std::atexit(StopWatching);
}

int RealStderr() { return g_watch.realFd; }

std::vector<std::string> TakeServerLines() {
  Sync();
  std::lock_guard lock{g_watch.mutex};
  return std::exchange(g_watch.serverLines, {});
}

}  // namespace fuzz
