/*
 * Turns three blocked signals into return values. BlockTerminationSignals masks them, the two
 * waits then take a pending one synchronously, and RequestStop feeds the same waits by sending
 * SIGUSR1 to its own process. The mask has to come first: an unblocked signal would end the
 * process by its default action instead of waiting to be taken.
 */
#include "SignalWait.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace korvane::sim {
namespace {

sigset_t TerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

bool Stops(int number) { return number == SIGINT || number == SIGTERM || number == SIGUSR1; }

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
  while (sigwait(&signals, &received) != 0 || !Stops(received)) {
  }
  return received;
}

int WaitForTerminationSignalFor(std::chrono::milliseconds limit) {
  const sigset_t signals = TerminationSignals();
  // timespec wants whole seconds and a nanosecond rest below one second: 1500 ms becomes 1 s and
  // 500'000'000 ns.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((limit - seconds).count() * 1'000'000)};
  const int received = sigtimedwait(&signals, nullptr, &timeout);
  // A timeout or an interruption gives -1, which Stops rejects, so the caller sees 0.
  return Stops(received) ? received : 0;
}

void RequestStop() { kill(getpid(), SIGUSR1); }

}  // namespace korvane::sim
