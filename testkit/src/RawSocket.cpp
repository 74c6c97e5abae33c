#include "testkit/RawSocket.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testkit/Interruptible.h"

namespace testkit {
namespace {

// Waits until `fd` is ready for `events` or the deadline passes; false on timeout. A failed
// poll counts as ready, so that the next call reports the error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  return PollUntil(&p, 1, deadline) != 0;
}

}  // namespace

RawSocket::RawSocket(unsigned int port, int receiveBuffer, std::string_view sourceAddress)
    : m_port{port} {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (!sourceAddress.empty() &&
      ::inet_pton(AF_INET, std::string{sourceAddress}.c_str(), &source.sin_addr) != 1) {
    m_connectError = "no IPv4 address: " + std::string{sourceAddress};
    return;
  }
  // Thousands of short connections a minute (and a test suite run just before) can use up
  // this machine's free local ports for a while: that is no fault of the server, so such a
  // connect is tried again for a few seconds. A refused connect is reported at once.
  const auto giveUp = Clock::now() + std::chrono::seconds{10};
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      m_connectError = std::strerror(errno);
      return;
    }
    if (receiveBuffer > 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (!sourceAddress.empty() &&
        ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
      m_connectError =
          std::string{"cannot bind "} + std::string{sourceAddress} + ": " + std::strerror(errno);
      ::close(fd);
      return;
    }
    if (ConnectThroughSignals(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      break;
    }
    const int error = errno;
    ::close(fd);
    if ((error != EADDRNOTAVAIL && error != EAGAIN) || Clock::now() >= giveUp) {
      m_connectError = std::strerror(error);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
  }
  // Each write goes out at once, as a client that waits for answers would send it.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  m_fd = fd;
}

RawSocket::~RawSocket() { Close(); }

void RawSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool RawSocket::WriteAll(std::string_view bytes, Clock::time_point deadline) {
  while (m_fd >= 0 && !bytes.empty()) {
    const ssize_t n =
        RetryInterrupted([&] { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(m_fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return bytes.empty();
}

RawSocket::Read RawSocket::ReadSome(std::string& out, Clock::time_point deadline) {
  if (m_fd < 0) return Read::kError;
  char buf[16384];
  for (;;) {
    const ssize_t n = RetryInterrupted([&] { return ::recv(m_fd, buf, sizeof buf, 0); });
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      return Read::kData;
    }
    if (n == 0) return Read::kEof;
    if (errno != EAGAIN) return Read::kError;
    if (!WaitFor(m_fd, POLLIN, deadline)) return Read::kTimeout;
  }
}

bool RawSocket::ReadUntil(std::string& out, std::string_view marker, Clock::time_point deadline) {
  while (out.find(marker) == std::string::npos) {
    if (ReadSome(out, deadline) != Read::kData) return false;
  }
  return true;
}

void RawSocket::ShutdownWrite() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
}

void RawSocket::Reset() {
  if (m_fd < 0) return;
  const linger abort{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace testkit
