#include "RawConnection.h"

#include <utility>

#include "TestClient.h"

namespace ostrel::testing {
namespace {

using testkit::Clock;
using Read = testkit::RawSocket::Read;

// The most a test reads from one peer, whatever it sends: to its end, or in frames.
constexpr std::size_t kMostToEnd = std::size_t{1} << 20;
constexpr std::size_t kMostInFrames = std::size_t{1} << 24;

// The deadline of the next step: kNetWait from now, renewed with every step that makes
// progress, as a socket timeout would be.
Clock::time_point NextStep() { return Clock::now() + kNetWait; }

}  // namespace

RawConnection::RawConnection(unsigned int port) : m_socket{port} {}

bool RawConnection::Write(std::string_view bytes) { return m_socket.WriteAll(bytes, NextStep()); }

bool RawConnection::Upgrade(std::string_view subprotocol) {
  testkit::Upgrade answer = testkit::UpgradeToWebSocket(m_socket, NextStep(), subprotocol);
  m_pending = std::move(answer.rest);
  return answer.accepted;
}

std::string RawConnection::ReadToEnd() {
  std::string got = std::exchange(m_pending, {});
  while (got.size() < kMostToEnd && m_socket.ReadSome(got, NextStep()) == Read::kData) {
  }
  return got;
}

bool RawConnection::ReadUntilClose() {
  const std::vector<ServerFrame> frames = ReadFrames();
  return !frames.empty() && frames.back().opcode == testkit::kOpClose;
}

std::vector<ServerFrame> RawConnection::ReadFrames(std::size_t most) {
  std::vector<ServerFrame> frames;
  while (m_pending.size() < kMostInFrames) {
    while (auto frame = testkit::TakeFrame(m_pending)) {
      const bool close = frame->opcode == testkit::kOpClose;
      frames.push_back(std::move(*frame));
      if (close || frames.size() >= most) return frames;
    }
    if (m_socket.ReadSome(m_pending, NextStep()) != Read::kData) break;
  }
  return frames;
}

}  // namespace ostrel::testing
