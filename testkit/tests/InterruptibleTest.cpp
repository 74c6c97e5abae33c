// The harness's system calls under a storm of signals whose handler was installed without
// SA_RESTART, as libFuzzer's timers are: every interrupted call carries on to its real end.

#include "testkit/Interruptible.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "testkit/RawSocket.h"

namespace testkit {
namespace {

using namespace std::chrono_literals;

constexpr auto kAmple = 30s;

std::atomic<int> g_handled{0};
void CountSignal(int) { g_handled.fetch_add(1, std::memory_order_relaxed); }

// Sends SIGUSR1 to one thread every 200 µs until it goes; the handler only counts, and is
// installed without SA_RESTART, so that each signal landing in a blocking call interrupts
// it. The previous handler is put back at the end.
class SignalStorm {
 public:
  explicit SignalStorm(pthread_t target) : m_target{target} {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &m_previous);
    m_sender = std::thread{[this] {
      while (!m_stop.load()) {
        ::pthread_kill(m_target, SIGUSR1);
        std::this_thread::sleep_for(200us);  // pacing, not a wait: no check follows it
      }
    }};
  }
  ~SignalStorm() {
    m_stop = true;
    m_sender.join();
    ::sigaction(SIGUSR1, &m_previous, nullptr);
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  /// Waits until `count` more signals than now have been handled, or `over()` holds (the
  /// target is done and takes no more).
  template <typename Over>
  static bool AnotherFew(Over over, int count = 20) {
    const int target = g_handled.load() + count;
    return WaitUntil(
               kAmple, [&] { return g_handled.load() >= target || over(); }, 100us) &&
           g_handled.load() >= target;
  }

 private:
  pthread_t m_target;
  struct sigaction m_previous {};
  std::atomic<bool> m_stop{false};
  std::thread m_sender;
};

// A loopback listener that takes one connection into its queue and no more: the next
// connect waits in the kernel (its SYN is dropped and sent again a second later) until
// Accept() makes room.
class FullListener {
 public:
  FullListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(m_fd, 0) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      m_port = ntohs(address.sin_port);
      m_filler.emplace(m_port);
    }
  }
  ~FullListener() {
    for (const int fd : {m_accepted, m_fd}) {
      if (fd >= 0) ::close(fd);
    }
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  bool Full() const { return m_port != 0 && m_filler && m_filler->Connected(); }
  unsigned int Port() const { return m_port; }
  /// Takes the queued connection, which lets the waiting one in.
  void Accept() {
    m_accepted = RetryInterrupted([&] { return ::accept(m_fd, nullptr, nullptr); });
  }

 private:
  int m_fd = -1;
  int m_accepted = -1;
  unsigned int m_port = 0;
  std::optional<RawSocket> m_filler;
};

// Whether /proc/net/tcp lists a connection to 127.0.0.1:`port` still waiting for its
// handshake (state SYN_SENT).
bool ConnectPending(unsigned int port) {
  std::ifstream table{"/proc/net/tcp"};
  std::ostringstream remote;
  remote << "0100007F:" << std::uppercase << std::hex;
  remote.width(4);
  remote.fill('0');
  remote << port;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields{line};
    std::string slot, local, peer, state;
    fields >> slot >> local >> peer >> state;
    if (peer == remote.str() && state == "02") return true;
  }
  return false;
}

TEST(Interruptible, AConnectThatSignalsInterruptGoesOnToConnect) {
  FullListener listener;
  ASSERT_TRUE(listener.Full());
  std::atomic<bool> done{false};
  std::string error;
  bool connected = false;
  std::thread dialer{[&] {
    RawSocket socket{listener.Port()};
    connected = socket.Connected();
    error = socket.ConnectError();
    done = true;
  }};
  {
    SignalStorm storm{dialer.native_handle()};
    ASSERT_TRUE(WaitUntil(
        kAmple, [&] { return ConnectPending(listener.Port()) || done; }, 1ms))
        << "the connect never waited for its handshake";
    EXPECT_TRUE(SignalStorm::AnotherFew([&] { return done.load(); }))
        << "the connect ended before a few signals reached it";
    listener.Accept();
    EXPECT_TRUE(WaitUntil(
        kAmple, [&] { return done.load(); }, 1ms))
        << "the connect hangs";
  }
  dialer.join();
  // With RawSocket's connect called plainly, this failed every run: "Interrupted system call".
  EXPECT_TRUE(connected) << error;
}

TEST(Interruptible, APollThatSignalsInterruptWaitsOutItsDeadline) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const auto deadline = Clock::now() + 300ms;
  int polled = 0;
  int error = 0;
  const int handledBefore = g_handled.load();
  {
    SignalStorm storm{::pthread_self()};
    pollfd readable{fds[0], POLLIN, 0};
    polled = PollUntil(&readable, 1, deadline);
    error = errno;
  }
  // With PollUntil returning on EINTR, this failed every run: -1 long before the deadline.
  EXPECT_EQ(polled, 0) << std::strerror(error);
  EXPECT_TRUE(Clock::now() >= deadline) << "the poll ended before its deadline";
  EXPECT_GT(g_handled.load(), handledBefore) << "no signal landed during the poll";
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Interruptible, ARetriedCallEndsWithItsOwnResult) {
  struct Case {
    const char* name;
    int interruptions;
    int result;
    int error;
  };
  for (const Case& c : {Case{"succeeds at once", 0, 7, 0}, Case{"after two signals", 2, 7, 0},
                        Case{"fails for itself", 1, -1, EBADF}}) {
    int calls = 0;
    const int got = RetryInterrupted([&] {
      if (calls++ < c.interruptions) {
        errno = EINTR;
        return -1;
      }
      errno = c.error;
      return c.result;
    });
    EXPECT_EQ(got, c.result) << c.name;
    EXPECT_EQ(calls, c.interruptions + 1) << c.name;
    if (c.result == -1) {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace testkit
