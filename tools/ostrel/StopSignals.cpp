/*
 * Turns SIGINT and SIGTERM into one process-wide flag that commands poll; nothing resets it, so a
 * single signal is enough.
 */
#include "StopSignals.h"

#include <atomic>
#include <csignal>

namespace ostrel::cli {
namespace {

std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void RequestStop(int) { g_stopRequested.store(true); }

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

bool StopRequested() noexcept { return g_stopRequested.load(); }

}  // namespace ostrel::cli
