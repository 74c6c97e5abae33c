#include "StopSignals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace ostrel::cli {
namespace {

std::atomic<int> g_stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");

// The line for a stop at once, written by the handler with write(2), which is safe there.
char g_atOnceLine[512];
std::atomic<std::size_t> g_atOnceLength{0};

// Set by the handler that ends the process: signals may be handled on several threads at
// once, and the line is written once.
std::atomic<bool> g_endingAtOnce{false};

extern "C" void RequestStop(int signal) {
  if (g_stopRequests.fetch_add(1) == 0) return;
  if (g_endingAtOnce.exchange(true)) return;
  const std::size_t length = g_atOnceLength.load();
  if (length > 0) (void)!::write(STDERR_FILENO, g_atOnceLine, length);
  ::_exit(128 + signal);
}

}  // namespace

void InstallStopHandlers() {
  // The empty braces zero sa_flags, so SA_RESTART is off and a signal can interrupt a blocking
  // call.
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() noexcept { return g_stopRequests.load() > 0; }

void SetLineForStopAtOnce(std::string_view line) noexcept {
  // Not shown while it is being replaced; a line always ends with its newline.
  g_atOnceLength.store(0);
  const std::size_t length = std::min(line.size(), sizeof g_atOnceLine - 1);
  std::memcpy(g_atOnceLine, line.data(), length);
  g_atOnceLine[length] = '\n';
  g_atOnceLength.store(length + 1);
}

}  // namespace ostrel::cli
