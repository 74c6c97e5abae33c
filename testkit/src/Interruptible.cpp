#include "testkit/Interruptible.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace testkit {

int ConnectThroughSignals(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(fd, address, length) == 0) return 0;
  if (errno != EINTR) return -1;
  // The handshake goes on; it ends, as the blocking connect would have, in success or in the
  // error the socket then holds.
  pollfd writable{fd, POLLOUT, 0};
  if (RetryInterrupted([&] { return ::poll(&writable, 1, -1); }) < 0) return -1;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int PollUntil(pollfd* fds, nfds_t count, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that a wait with time left never polls for 0 ms and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const auto millis = std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX);
    const int n = ::poll(fds, count, static_cast<int>(millis));
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace testkit
