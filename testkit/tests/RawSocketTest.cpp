// The raw socket against a peer of the test's own on 127.0.0.1: what it writes arrives,
// and each way of ending the connection reaches the peer as that ending; the upgrade keeps
// what follows the answer's head.

#include "testkit/RawSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include "testkit/Interruptible.h"
#include "testkit/LoopbackPort.h"
#include "testkit/WebSocketFrames.h"

namespace testkit {
namespace {

using namespace std::chrono_literals;

// Drives RawSocket from one thread against a real TCP peer on loopback, so each step must be
// ordered to never wait on a later one. A test connects first, while the listen queue holds the
// connection, and then calls Accept to pick it up. Data sent by either side rests in kernel
// buffers until the other reads it. Peer reports results as plain values, leaving the judging to
// the tests.
constexpr auto kAmple = 10s;

// A listening socket on an ephemeral loopback port and the one connection it accepts; every
// read it makes gives up after kAmple.
class Peer {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname writes it
  // back into the same struct. If any of the three calls fails, m_port stays 0.
  Peer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_listener, 1) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
    }
  }
  ~Peer() {
    if (m_fd >= 0) ::close(m_fd);
    ::close(m_listener);
  }
  unsigned int Port() const { return m_port; }
  // Call this after the client has connected: the receive timeout is set on the accepted socket,
  // so the accept itself has no limit and would block.
  bool Accept() {
    m_fd = RetryInterrupted([&] { return ::accept(m_listener, nullptr, nullptr); });
    const timeval wait{std::chrono::duration_cast<std::chrono::seconds>(kAmple).count(), 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return m_fd >= 0;
  }
  bool Send(const std::string& bytes) {
    return RetryInterrupted([&] {
             // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
             // SIGPIPE would end the whole test program. One send is made, and a short count makes
             // the result false.
             return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
           }) == static_cast<ssize_t>(bytes.size());
  }
  /// Reads `size` bytes, or what comes before the connection ends.
  std::string Receive(std::size_t size) {
    std::string got;
    char buf[256];
    while (got.size() < size) {
      const ssize_t n = RetryInterrupted(
          [&] { return ::recv(m_fd, buf, std::min(sizeof buf, size - got.size()), 0); });
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  /// Reads until what arrived holds `marker`, or the connection ends.
  std::string ReceiveUntil(std::string_view marker) {
    std::string got;
    char buf[256];
    // The search covers everything gathered so far, so a marker split across two reads is still
    // found. Bytes that arrived behind the marker are returned too.
    while (got.find(marker) == std::string::npos) {
      const ssize_t n = RetryInterrupted([&] { return ::recv(m_fd, buf, sizeof buf, 0); });
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  /// What one read says once the connection has ended: 0 for a FIN, -errno for an error.
  int Ending() {
    char c = 0;
    const ssize_t n = RetryInterrupted([&] { return ::recv(m_fd, &c, 1, 0); });
    return n < 0 ? -errno : static_cast<int>(n);
  }

 private:
  int m_listener = -1;
  int m_fd = -1;
  unsigned int m_port = 0;
};

TEST(RawSocket, ConnectsWritesAndReads) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected()) << socket.ConnectError();
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(socket.WriteAll("hello", Clock::now() + kAmple));
  EXPECT_EQ(peer.Receive(5), "hello");
  ASSERT_TRUE(peer.Send("one two"));
  std::string got;
  EXPECT_TRUE(socket.ReadUntil(got, "two", Clock::now() + kAmple));
  EXPECT_EQ(got, "one two");
}

TEST(RawSocket, AHalfCloseIsAFinAndReadingGoesOn) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected() && peer.Accept());
  socket.ShutdownWrite();
  EXPECT_EQ(peer.Ending(), 0);
  // The FIN closed just the client's sending direction; the peer can still send, and the client
  // must still receive.
  ASSERT_TRUE(peer.Send("after"));
  std::string got;
  EXPECT_TRUE(socket.ReadUntil(got, "after", Clock::now() + kAmple));
}

TEST(RawSocket, ACloseReachesThePeerAsAFin) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected() && peer.Accept());
  socket.Close();
  EXPECT_FALSE(socket.Connected());
  EXPECT_EQ(peer.Ending(), 0);
}

TEST(RawSocket, AResetReachesThePeerAsOne) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected() && peer.Accept());
  socket.Reset();
  // A reset shows up as an error on the peer's read, where an orderly close would give 0.
  EXPECT_EQ(peer.Ending(), -ECONNRESET);
  std::string got;
  EXPECT_EQ(socket.ReadSome(got, Clock::now() + kAmple), RawSocket::Read::kError);
}

TEST(RawSocket, AReadWithNothingToReadEndsAtItsDeadline) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected() && peer.Accept());
  std::string got;
  // The deadline is already due and the peer has sent nothing, so the result must be kTimeout,
  // distinct from the kError a reset gives.
  EXPECT_EQ(socket.ReadSome(got, Clock::now()), RawSocket::Read::kTimeout);
  EXPECT_FALSE(socket.ReadUntil(got, "x", Clock::now()));
}

TEST(RawSocket, ARefusedConnectSaysWhy) {
  RawSocket socket{UnusedLoopbackPort()};
  EXPECT_FALSE(socket.Connected());
  EXPECT_FALSE(socket.ConnectError().empty());
}

TEST(RawSocket, AnUpgradeKeepsWhatFollowsTheAnswersHead) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected() && peer.Accept());
  // The answer is sent before the request exists and waits in the client's receive buffer, which
  // spares a second thread. Head and frame go out in one send, so the client can read frame bytes
  // together with the head; the frame is unmasked, as a server's is.
  ASSERT_TRUE(peer.Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n" +
                        EncodeFrame({.payload = "hello", .masked = false})));
  Upgrade answer = UpgradeToWebSocket(socket, Clock::now() + kAmple, "sub.v1");
  EXPECT_TRUE(answer.accepted);
  // The head ends with its blank line; the frame's bytes belong in rest, from which TakeFrame then
  // removes them.
  EXPECT_TRUE(answer.head.ends_with("websocket\r\n\r\n")) << answer.head;
  const auto frame = TakeFrame(answer.rest);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, "hello");
  const std::string request = peer.ReceiveUntil("\r\n\r\n");
  EXPECT_TRUE(request.starts_with("GET /ws HTTP/1.1\r\n")) << request;
  // The leading line break ties the match to the start of a header line, so the same text inside
  // another header's value does not count.
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n"),
            std::string::npos)
      << request;
  EXPECT_NE(request.find("\r\nSec-WebSocket-Protocol: sub.v1\r\n"), std::string::npos) << request;
}

TEST(RawSocket, AnUpgradeAnsweredOtherwiseIsNotAccepted) {
  Peer peer;
  RawSocket socket{peer.Port()};
  ASSERT_TRUE(socket.Connected() && peer.Accept());
  // A complete HTTP answer with another status still fills head, so a caller can see why the
  // upgrade was turned down.
  ASSERT_TRUE(peer.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
  const Upgrade answer = UpgradeToWebSocket(socket, Clock::now() + kAmple);
  EXPECT_FALSE(answer.accepted);
  EXPECT_TRUE(answer.head.starts_with("HTTP/1.1 403")) << answer.head;
}

}  // namespace
}  // namespace testkit
