// The send workers on socket pairs of this process: what they send, what they leave to the
// owner of a full socket, how a failed send is told, and that stopping answers every write.
// The completions run on an io_context the test runs itself.
#include "server/transport/SendWorkers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testkit/Interruptible.h"

namespace ostrel::detail::server {
namespace {
using namespace std::chrono_literals;

class SocketPair {
 public:
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds.data()), 0); }
  ~SocketPair() {
    for (const int fd : m_fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  int Ours() const { return m_fds[0]; }
  void ClosePeer() {
    ::close(m_fds[1]);
    m_fds[1] = -1;
  }
  /// Reads what the peer end holds, without blocking.
  std::string Drain() const {
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
      const ssize_t n = testkit::RetryInterrupted(
          [&] { return ::recv(m_fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT); });
      if (n <= 0) return out;
      out.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  std::array<int, 2> m_fds{-1, -1};
};

struct Outcome {
  int completions = 0;
  boost::system::error_code ec;
  std::size_t sent = 0;
  std::thread::id thread;
};

class RecordedWrite final : public SendWorkers::Write {
 public:
  RecordedWrite(int fd, const std::string& data, Outcome& outcome)
      : Write{fd, data.data(), data.size()}, m_outcome{outcome} {}
  void Complete(boost::system::error_code ec, std::size_t sent) noexcept override {
    ++m_outcome.completions;
    m_outcome.ec = ec;
    m_outcome.sent = sent;
    m_outcome.thread = std::this_thread::get_id();
  }

 private:
  Outcome& m_outcome;
};

// Runs the io_context on this thread until `done` holds; bounded, so a lost completion
// fails the test instead of hanging it.
template <class Done>
bool RunUntil(boost::asio::io_context& ioc, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ioc.restart();
    ioc.run_for(10ms);
  }
  return true;
}

bool Submit(SendWorkers& workers, int fd, const std::string& data, Outcome& outcome) {
  std::unique_ptr<SendWorkers::Write> write = std::make_unique<RecordedWrite>(fd, data, outcome);
  return workers.Submit(write);
}

TEST(SendWorkers, SendsEachWriteAndCompletesItOnTheIoThread) {
  boost::asio::io_context ioc;
  SendWorkers workers{ioc, 3};
  std::vector<SocketPair> pairs(8);
  std::vector<std::string> data;
  for (std::size_t i = 0; i < pairs.size(); ++i) data.push_back("update " + std::to_string(i));
  std::vector<Outcome> outcomes(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_TRUE(Submit(workers, pairs[i].Ours(), data[i], outcomes[i]));
  }
  ASSERT_TRUE(RunUntil(ioc, [&] {
    for (const Outcome& o : outcomes) {
      if (o.completions == 0) return false;
    }
    return true;
  }));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].completions, 1);
    EXPECT_FALSE(outcomes[i].ec);
    EXPECT_EQ(outcomes[i].sent, data[i].size());
    EXPECT_EQ(outcomes[i].thread, std::this_thread::get_id());
    EXPECT_EQ(pairs[i].Drain(), data[i]);
  }
}

TEST(SendWorkers, AFullSocketLeavesTheRestToTheOwnerAndAClosedPeerIsAnError) {
  boost::asio::io_context ioc;
  SendWorkers workers{ioc, 1};
  SocketPair full;
  const std::string big(std::size_t{8} << 20, 'x');  // far more than a socket buffer holds
  Outcome partial;
  ASSERT_TRUE(Submit(workers, full.Ours(), big, partial));

  SocketPair closed;
  closed.ClosePeer();
  const std::string data = "to nobody";
  Outcome failed;  // and no SIGPIPE, or the test process would be gone
  ASSERT_TRUE(Submit(workers, closed.Ours(), data, failed));

  ASSERT_TRUE(RunUntil(ioc, [&] { return partial.completions + failed.completions == 2; }));
  EXPECT_FALSE(partial.ec) << partial.ec.message();
  EXPECT_GT(partial.sent, 0u);
  EXPECT_LT(partial.sent, big.size());
  EXPECT_EQ(full.Drain().size(), partial.sent);
  EXPECT_EQ(failed.ec, boost::system::error_code(EPIPE, boost::system::system_category()));
  EXPECT_EQ(failed.sent, 0u);
}

TEST(SendWorkers, StopAnswersEveryQueuedWriteAndThenDeclines) {
  boost::asio::io_context ioc;
  SendWorkers workers{ioc, 2};
  SocketPair pair;
  const std::string data = "x";
  std::vector<Outcome> outcomes(200);
  for (Outcome& o : outcomes) ASSERT_TRUE(Submit(workers, pair.Ours(), data, o));
  workers.Stop();
  workers.Stop();  // a second stop is nothing

  Outcome late;
  EXPECT_FALSE(Submit(workers, pair.Ours(), data, late)) << "stopped workers take no more";
  ioc.run();  // the batches they posted back; nothing waits for them any more
  for (const Outcome& o : outcomes) EXPECT_EQ(o.completions, 1);
  EXPECT_EQ(pair.Drain(), std::string(outcomes.size(), 'x'));
  EXPECT_EQ(late.completions, 0);
}

TEST(SendWorkers, WithoutWorkersEveryWriteIsDeclinedAndKept) {
  boost::asio::io_context ioc;
  SendWorkers workers{ioc, 0};
  SocketPair pair;
  const std::string data = "x";
  Outcome outcome;
  std::unique_ptr<SendWorkers::Write> write =
      std::make_unique<RecordedWrite>(pair.Ours(), data, outcome);
  EXPECT_FALSE(workers.Submit(write));
  EXPECT_NE(write, nullptr) << "a declined write stays with its owner";
}

}  // namespace
}  // namespace ostrel::detail::server
