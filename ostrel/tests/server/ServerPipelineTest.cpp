// Requests pipelined on one connection, read back frame by frame by a raw client: every
// request is answered once, in the order sent, with the server's own control frames (the
// pong of a ping, the close answer) in their place, whether the replies are small and
// coalesce into few writes or larger than the server's write buffer.
#include <string>
#include <thread>
#include <vector>

#include "RawConnection.h"
#include "ServerFixture.h"
#include "ostrel/Entry.h"
#include "testkit/CaseNames.h"

namespace ostrel::testing {
namespace {

using testkit::PrintTo;
namespace json = boost::json;

constexpr std::uint8_t kTextFrame = 0x1;
constexpr std::uint8_t kCloseFrame = 0x8;
constexpr std::uint8_t kPingFrame = 0x9;
constexpr std::uint8_t kPongFrame = 0xA;

enum class Kind { kSet, kPing, kGet };

struct PipelineCase {
  const char* name;
  int requests;
  /// Every `getEvery`th request is a get of a large entry (0: none).
  int getEvery = 0;
  /// A ping control frame goes after this many requests (negative: none).
  int pingAfter = -1;
  /// The close goes right behind the requests, in the same write; otherwise once every
  /// reply has come (a close read while replies still wait in the session's queue ends
  /// the session without them, as the protocol allows).
  bool closeAtOnce = false;
};

const PipelineCase kCases[] = {
    // Small replies: most of them leave several to one write.
    {"SetsAndPingsWithAControlPingAmongThem", 4000, 0, 2000},
    // Replies larger than the server's write buffer among small ones.
    {"LargeGetRepliesAmongSets", 400, 5, 200},
    // The close answer follows the replies written before it.
    {"CloseRightBehindRequests", 20, 0, -1, true},
};

Kind KindOf(const PipelineCase& c, int i) {
  if (c.getEvery > 0 && i % c.getEvery == 0) return Kind::kGet;
  return i % 2 == 0 ? Kind::kSet : Kind::kPing;
}

std::string RequestText(Kind kind, int id) {
  const std::string head = R"({"id":)" + std::to_string(id);
  switch (kind) {
    case Kind::kSet:
      return head + R"(,"op":"set","path":"pipe/value","type":"double","value":)" +
             std::to_string(id) + "}";
    case Kind::kPing:
      return head + R"(,"op":"ping"})";
    case Kind::kGet:
      return head + R"(,"op":"get","path":"pipe/large"})";
  }
  return {};
}

const char* ReplyOp(Kind kind) {
  switch (kind) {
    case Kind::kSet:
      return "ack";
    case Kind::kPing:
      return "pong";
    case Kind::kGet:
      return "value";
  }
  return "";
}

class ServerPipeline : public ServerFixture, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(ServerPipeline, EveryRequestIsAnsweredOnceInOrder) {
  const PipelineCase& c = GetParam();
  const std::string large(40 * 1024, 'L');
  Entry{GetEntry(instance(), "pipe/large")}.SetString(large);

  RawConnection raw{port()};
  ASSERT_TRUE(raw.Upgrade());
  std::string bytes;
  int lastSet = -1;
  for (int i = 0; i < c.requests; ++i) {
    if (i == c.pingAfter) bytes += EncodeFrame({.opcode = kPingFrame, .payload = "among"});
    const Kind kind = KindOf(c, i);
    if (kind == Kind::kSet) lastSet = i;
    bytes += EncodeFrame({.payload = RequestText(kind, i)});
  }
  const std::string close =
      EncodeFrame({.opcode = kCloseFrame, .payload = std::string{"\x03\xe8", 2}});
  if (c.closeAtOnce) bytes += close;
  // Sent while the replies are read, so that neither side waits for the other's buffer.
  bool sent = false;
  std::thread writer{[&] { sent = raw.Write(bytes); }};
  const std::size_t pongsAsked = c.pingAfter >= 0 ? 1 : 0;
  // The hello, a reply per request, the pong.
  std::vector<ServerFrame> frames = raw.ReadFrames(1 + static_cast<std::size_t>(c.requests) +
                                                   pongsAsked + (c.closeAtOnce ? 1 : 0));
  writer.join();
  ASSERT_TRUE(sent);
  if (!c.closeAtOnce) {
    ASSERT_TRUE(raw.Write(close));
    for (ServerFrame& f : raw.ReadFrames()) frames.push_back(std::move(f));
  }

  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(json::parse(frames.front().payload).at("op"), "hello");
  int next = 0;
  int pongs = 0;
  for (std::size_t f = 1; f < frames.size(); ++f) {
    const ServerFrame& frame = frames[f];
    if (frame.opcode == kPongFrame) {
      // Beast writes it as soon as it can, possibly ahead of replies still queued.
      EXPECT_EQ(frame.payload, "among");
      ++pongs;
      continue;
    }
    if (frame.opcode == kCloseFrame) {
      EXPECT_EQ(f, frames.size() - 1);
      ASSERT_GE(frame.payload.size(), 2u);
      EXPECT_EQ(frame.payload.substr(0, 2), std::string("\x03\xe8", 2)) << "close code";
      continue;
    }
    ASSERT_EQ(frame.opcode, kTextFrame) << "frame " << f;
    const json::object reply = json::parse(frame.payload).as_object();
    ASSERT_LT(next, c.requests) << "more replies than requests: " << frame.payload;
    const Kind kind = KindOf(c, next);
    ASSERT_EQ(reply.at("op"), ReplyOp(kind)) << "reply " << next << ": " << frame.payload;
    ASSERT_EQ(reply.at("id"), next) << "reply out of order: " << frame.payload;
    if (kind == Kind::kGet) {
      EXPECT_EQ(reply.at("value"), json::value(large));
    }
    ++next;
  }
  EXPECT_EQ(next, c.requests) << "replies lost";
  EXPECT_EQ(pongs, static_cast<int>(pongsAsked));
  EXPECT_EQ(frames.back().opcode, kCloseFrame) << "the close was not answered";
  // The sets were applied in order: the entry holds the last one's value.
  const auto value = GetEntryValue(FindEntry(instance(), "pipe/value"));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->GetDouble(), lastSet);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerPipeline, ::testing::ValuesIn(kCases), testkit::CaseName{});

}  // namespace
}  // namespace ostrel::testing
