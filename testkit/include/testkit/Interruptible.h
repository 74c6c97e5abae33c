#pragma once

// System calls that a signal can interrupt, carried on until they finish. A handler that is
// installed without SA_RESTART (libFuzzer's timers, a program's stop handlers) makes a
// blocking call fail with EINTR whenever its signal lands; a harness that took that for the
// call's own failure would fail a test by chance. Every such call in the test trees goes
// through one of these (scripts/check-interrupted-calls.py finds any that does not).

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "testkit/WaitUntil.h"

namespace testkit {

/// Calls `call`, a system call that returns -1 and sets errno when it fails, again for as
/// long as it fails with EINTR; returns what the last call returned (errno as it left it).
/// Not for connect, which goes on by itself once interrupted (ConnectThroughSignals), nor
/// for a wait with a timeout, which would start its whole timeout again (PollUntil).
template <typename Call>
auto RetryInterrupted(Call&& call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

/// connect(2) on a blocking socket, whatever signals arrive meanwhile. A connect that a
/// signal interrupts is not undone: the handshake goes on in the background, and calling
/// connect again would only say EALREADY. So this waits for the socket to become writable
/// and takes the outcome from SO_ERROR. Returns 0, or -1 with errno set to why it failed.
int ConnectThroughSignals(int fd, const sockaddr* address, socklen_t length);

/// poll(2) until one of `fds` is ready or `deadline` passes, polling again for the time left
/// when a signal interrupts it. Returns as poll does: the number of ready entries, 0 once the
/// deadline has passed, -1 (errno set) on any other failure.
int PollUntil(pollfd* fds, nfds_t count, Clock::time_point deadline);

}  // namespace testkit
