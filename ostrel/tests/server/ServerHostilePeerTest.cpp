// Peers that break the protocol, reset or half-close at awkward moments: whatever they do,
// every session ends, leaves /status and frees its client slot, and the server serves on.
// Each sequence runs against both protocols' sessions, which share the connection's base.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "RawConnection.h"
#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/CaseNames.h"
#include "testkit/WaitUntil.h"

namespace ostrel::testing {
namespace {

using testkit::PrintTo;

enum class Ending {
  kReset,              // reset at once
  kReadThenReset,      // read the server's frames until its close frame, then reset
  kHalfCloseThenRead,  // shut down the sending side, then read until the server ends
};

struct HostileSequence {
  const char* name;
  std::string bytes;  // sent in one write after the upgrade
  Ending ending = Ending::kReadThenReset;
  bool upgrade = true;
  /// The ending waits for the close the own protocol answers a binary frame with; a
  /// Foxglove session answers it with a status and stays open.
  bool ownProtocolOnly = false;
};

RawFrame Binary() { return RawFrame{0x2, "{\"op\":\"ping\"}"}; }
std::string CloseBody(std::uint16_t code) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
}

const HostileSequence kSequences[] = {
    {"BinaryThenUnmaskedFrame",
     EncodeFrame(Binary()) + EncodeFrame({.opcode = 0x1, .payload = "{}", .masked = false})},
    {"BinaryThenReservedBit",
     EncodeFrame(Binary()) + EncodeFrame({.opcode = 0x1, .payload = "{}", .rsv1 = true})},
    {"BinaryThenInvalidUtf8", EncodeFrame(Binary()) + EncodeFrame({.payload = "\xff\xfe"})},
    {"BinaryThenPing", EncodeFrame(Binary()) + EncodeFrame({.opcode = 0x9, .payload = "p"}),
     Ending::kReadThenReset, true, true},
    {"BinaryThenCloseLongerThanItCarries",
     EncodeFrame(Binary()) +
         EncodeFrame({.opcode = 0x8, .payload = CloseBody(1000), .declaredLength = 10}),
     Ending::kHalfCloseThenRead},
    {"BinaryThenReset", EncodeFrame(Binary()), Ending::kReset},
    {"ShortCloseFrame", EncodeFrame({.opcode = 0x8, .payload = "x"})},
    {"RepeatedCloseFrames", EncodeFrame({.opcode = 0x8, .payload = CloseBody(1000)}) +
                                EncodeFrame({.opcode = 0x8, .payload = CloseBody(1000)})},
    {"TextAfterClose", EncodeFrame({.opcode = 0x8, .payload = CloseBody(1000)}) +
                           EncodeFrame({.payload = "{\"op\":\"ping\"}"})},
    {"PingThenReset", EncodeFrame({.opcode = 0x9, .payload = "p"}), Ending::kReset},
    {"SubscribeThenReset", EncodeFrame({.payload = R"({"op":"subscribe","id":1,"prefix":""})"}),
     Ending::kReset},
    {"FrameCutShortThenReset", EncodeFrame({.payload = "abc", .declaredLength = 100}),
     Ending::kReset},
    {"HalfCloseAfterUpgrade", "", Ending::kHalfCloseThenRead},
    {"ResetDuringUpgrade", "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n",
     Ending::kReset, false},
};

/// The session a peer upgrades to: the server's own protocol, or Foxglove's.
struct PeerProtocol {
  const char* name;
  std::string_view subprotocol;
};
using HostileCase = std::tuple<HostileSequence, PeerProtocol>;

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  for (const HostileSequence& seq : kSequences) {
    cases.emplace_back(seq, PeerProtocol{"Own", ""});
    if (!seq.ownProtocolOnly) {
      cases.emplace_back(seq, PeerProtocol{"Foxglove", "foxglove.websocket.v1"});
    }
  }
  return cases;
}

class PeerFixture : public ServerFixture {
 protected:
  /// Whether /status and the server's session count both reach zero before the deadline.
  bool SessionsAllEnd() {
    return testkit::WaitUntil(
        std::chrono::seconds{30},
        [&] {
          const boost::json::object status = Status();
          const auto* clients = status.if_contains("clients");
          return clients != nullptr && clients->as_array().empty() &&
                 GetServerStatus(instance()).clients == 0;
        },
        std::chrono::milliseconds{20});
  }
};

class HostilePeers : public PeerFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePeers, EverySessionEndsAndANewClientIsServed) {
  const auto& [seq, protocol] = GetParam();
  // As many as the server admits at once: one lingering session would refuse the next.
  for (int i = 0; i < 64; ++i) {
    RawConnection peer{port()};
    ASSERT_TRUE(peer.Connected());
    if (seq.upgrade) {
      ASSERT_TRUE(peer.Upgrade(protocol.subprotocol)) << "connection " << i;
    }
    if (!seq.bytes.empty()) {
      ASSERT_TRUE(peer.Write(seq.bytes));
    }
    switch (seq.ending) {
      case Ending::kReset:
        break;
      case Ending::kReadThenReset:
        peer.ReadUntilClose();
        break;
      case Ending::kHalfCloseThenRead:
        peer.HalfClose();
        peer.ReadToEnd();
        break;
    }
    peer.Reset();
  }
  EXPECT_TRUE(SessionsAllEnd()) << GetServerStatus(instance()).clients << " sessions linger";

  auto client = Connect();
  const auto pong = client->Call(R"({"op":"ping","id":1})", 1);
  EXPECT_TRUE(pong && pong->at("op") == "pong");
}

INSTANTIATE_TEST_SUITE_P(Table, HostilePeers, ::testing::ValuesIn(HostileCases()),
                         testkit::CaseName{});

// Requests, then a frame that breaks the WebSocket rules, in one write, and at once a reset:
// the server reads all of it after the reset has come, so that what it writes in answer
// (the replies, its close frame) fails. Each such session ends without a word: the peer is
// at fault, and the server must not go on to read or write a socket it has closed.
struct BrokenAfterRequests {
  const char* name;
  RawFrame frame;
};

const BrokenAfterRequests kBrokenFrames[] = {
    {"StrayContinuation", {.opcode = 0x0, .payload = "{}"}},
    {"ReservedOpcode5", {.opcode = 0x5, .payload = "{}"}},
    {"Unmasked", {.opcode = 0x1, .payload = "{}", .masked = false}},
};

/// Requests each protocol answers, for the replies that meet the reset.
std::string RequestsOf(const PeerProtocol& protocol) {
  std::string bytes;
  for (int i = 1; i <= 3; ++i) {
    const std::string id = std::to_string(i);
    bytes += EncodeFrame(
        {.payload = protocol.subprotocol.empty()
                        ? R"({"op":"ping","id":)" + id + "}"
                        : R"({"op":"getParameters","parameterNames":[],"id":")" + id + "\"}"});
  }
  return bytes;
}

using BrokenCase = std::tuple<BrokenAfterRequests, PeerProtocol>;

class BrokenAfterRequestsThenReset : public PeerFixture,
                                     public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenAfterRequestsThenReset, EndsWithoutAWordOnStandardError) {
  const auto& [broken, protocol] = GetParam();
  Entry{GetEntry(instance(), "sim/value")}.SetDouble(1.0);
  const std::string bytes = RequestsOf(protocol) + EncodeFrame(broken.frame);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 8; ++i) {
    RawConnection peer{port()};
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Upgrade(protocol.subprotocol)) << "connection " << i;
    // The greeting (hello; serverInfo and advertise) is out before the reset, which would
    // otherwise end the session before it reads anything.
    ASSERT_EQ(peer.ReadFrames(protocol.subprotocol.empty() ? 1 : 2).size(),
              protocol.subprotocol.empty() ? 1u : 2u);
    ASSERT_TRUE(peer.Write(bytes));
    peer.Reset();
  }
  const bool ended = SessionsAllEnd();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended) << GetServerStatus(instance()).clients << " sessions linger";
  EXPECT_EQ(log, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenAfterRequestsThenReset,
    ::testing::Combine(::testing::ValuesIn(kBrokenFrames),
                       ::testing::Values(PeerProtocol{"Own", ""},
                                         PeerProtocol{"Foxglove", "foxglove.websocket.v1"})),
    testkit::CaseName{});

// Bytes that are no HTTP request are the peer's fault: answered 400 and closed, without a
// word on standard error, and the server serves on.
using MalformedHttp = PeerFixture;

TEST_F(MalformedHttp, IsAnswered400WithoutAWordOnStandardError) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"TlsClientHello", std::string{"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11}},
      {"BadMethod", "G(T / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
      {"BadVersion", "GET / HTTP/9\r\nHost: 127.0.0.1\r\n\r\n"},
      {"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n"},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    RawConnection peer{port()};
    ASSERT_TRUE(peer.Connected()) << c.name;
    ASSERT_TRUE(peer.Write(c.bytes)) << c.name;
    const std::string answer = peer.ReadToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << c.name << ": " << answer;
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  EXPECT_EQ(HttpGet(port(), "/status").status, 200);
}

}  // namespace
}  // namespace ostrel::testing
