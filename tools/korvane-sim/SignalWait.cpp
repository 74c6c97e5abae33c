/*
 * Takes SIGINT and SIGTERM synchronously instead of through handlers. Blocking and both waits use
 * the same set, and the signals must be blocked before either wait, or their default action would
 * end the process.
 */
#include "SignalWait.h"

#include <pthread.h>
#include <signal.h>

namespace korvane::sim {
namespace {

sigset_t TerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t signals = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int WaitForTerminationSignal() {
  const sigset_t signals = TerminationSignals();
  int received = 0;
  // sigwait fails only for an invalid set; retry rather than stop on a spurious return.
  while (sigwait(&signals, &received) != 0 || (received != SIGINT && received != SIGTERM)) {
  }
  return received;
}

int WaitForTerminationSignalFor(std::chrono::milliseconds limit) {
  const sigset_t signals = TerminationSignals();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  // The nanosecond field must stay below one second, so 1500 ms is split into 1 s and 500 *
  // 1,000,000 ns.
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((limit - seconds).count() * 1'000'000)};
  // A timeout and an interrupted wait both return -1, which becomes 0 below.
  const int received = sigtimedwait(&signals, nullptr, &timeout);
  return received == SIGINT || received == SIGTERM ? received : 0;
}

}  // namespace korvane::sim
