// The Foxglove playback messages byte for byte: time and playbackState as sent, each
// malformed playbackControlRequest refused, and the replay's serverInfo.
#include "server/foxglove/Playback.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ostrel::detail::server::foxglove {
namespace {

// The playback protocol is checked at the level of raw frames. Three encoders, for the time, the
// playback state and the server's JSON greeting, are compared with output spelled out in full. The
// request decoder returns either a request or a problem, and the tests cover both outcomes. Most
// request frames come from a helper that is itself compared once with a frame written by hand.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  // Appending byte by byte keeps the zeros, at which a string made from a C literal would stop.
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(FoxglovePlayback, TimeIsItsOpcodeAndALittleEndianTimestamp) {
  // All eight bytes differ, so any swap shows; the lowest, 0x08, comes right after the opcode.
  EXPECT_EQ(EncodeTime(0x0102030405060708ULL),
            Bytes({0x02, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(EncodeTime(0), Bytes({0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FoxglovePlayback, PlaybackStateLayout) {
  struct Case {
    PlaybackStateMessage state;
    std::string bytes;
  };
  // The fixed part is 19 bytes: opcode, status, 8 of time, 4 of speed, 1 for the seek flag and 4
  // for the id's length. The id follows without a terminator. Its length counts bytes, not
  // characters: "é" is 0xC3 0xA9 and counts as 2.
  const std::vector<Case> cases = {
      // Ended by itself: no request id.
      {{PlaybackStatusByte::kEnded, 0x1122334455667788ULL, 1.0F, false, ""},
       Bytes({0x05, 0x03, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // time
              0x00, 0x00, 0x80, 0x3F,                                      // 1.0f
              0x00, 0x00, 0x00, 0x00, 0x00})},
      // A reply to request "r7" after a seek, at 0.5x.
      {{PlaybackStatusByte::kPlaying, 1, 0.5F, true, "r7"},
       Bytes({0x05, 0x00, 0x01, 0,    0,    0,    0,    0,    0,   0,  0x00,
              0x00, 0x00, 0x3F, 0x01, 0x02, 0x00, 0x00, 0x00, 'r', '7'})},
      {{PlaybackStatusByte::kPaused, 0, 10.0F, false, "é"},
       Bytes({0x05, 0x01, 0,    0,    0,    0,    0,    0,    0,    0,   0x00,
              0x00, 0x20, 0x41, 0x00, 0x02, 0x00, 0x00, 0x00, 0xC3, 0xA9})},
      {{PlaybackStatusByte::kBuffering, 0, 2.0F, false, ""},
       Bytes({0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x40, 0x00, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.state.requestId});
    EXPECT_EQ(EncodePlaybackState(c.state), c.bytes);
  }
}

// A request frame as a client writes it.
std::string Request(int command, float speed, int hadSeek, std::uint64_t seek, std::string_view id,
                    std::optional<std::uint32_t> idLength = std::nullopt) {
  // The command and the seek flag are plain ints so that tests can also write values the protocol
  // does not define, such as command 255.
  std::string out = Bytes({0x03, command});
  // The speed travels as its IEEE bits: 2.0F is 0x40000000, sent as 00 00 00 40. Shifting gives
  // little-endian order whatever the host's own order is.
  const auto bits = std::bit_cast<std::uint32_t>(speed);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  out.push_back(static_cast<char>(hadSeek));
  // Written even when hadSeek is 0, which keeps the fixed part at 19 bytes.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((seek >> (8 * i)) & 0xFF));
  // A given idLength replaces the real size, so a frame can claim more id than it carries.
  const std::uint32_t length = idLength.value_or(static_cast<std::uint32_t>(id.size()));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  out.append(id);
  return out;
}

TEST(FoxglovePlayback, ReadsPlaybackControlRequests) {
  // Byte for byte, so that the helper above cannot hide a layout mistake.
  const std::string pauseWithSeek =
      Bytes({0x03, 0x01, 0x00, 0x00, 0x00, 0x40, 0x01, 0x08, 0x07, 0x06, 0x05,
             0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 'a',  'b',  'c'});
  ASSERT_EQ(pauseWithSeek, Request(1, 2.0F, 1, 0x0102030405060708ULL, "abc"));

  struct Case {
    std::string frame;
    PlaybackCommand command;
    float speed;
    std::optional<std::uint64_t> seek;
    std::string id;
  };
  // A seek to time 0 is still a seek, so the second Request expects 0 and not nullopt. In the
  // frame ending in "zz" the stated length is 1, so the id is just "x".
  const std::vector<Case> cases = {
      {pauseWithSeek, PlaybackCommand::kPause, 2.0F, 0x0102030405060708ULL, "abc"},
      // Without a seek, its time is ignored.
      {Request(0, 1.0F, 0, 12345, "r1"), PlaybackCommand::kPlay, 1.0F, std::nullopt, "r1"},
      {Request(0, 0.1F, 1, 0, ""), PlaybackCommand::kPlay, 0.1F, 0, ""},
      // Bytes after the request id are a later version's fields.
      {Request(1, 10.0F, 0, 0, "x") + "zz", PlaybackCommand::kPause, 10.0F, std::nullopt, "x"},
      // The range of the speed is the clock's to judge, not the message's.
      {Request(0, -3.0F, 0, 0, "neg"), PlaybackCommand::kPlay, -3.0F, std::nullopt, "neg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto decoded = DecodePlaybackControlRequest(c.frame);
    // The assertion stops the test before std::get below could throw on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<PlaybackControlRequest>(decoded))
        << std::get<PlaybackRequestProblem>(decoded).message;
    const auto& r = std::get<PlaybackControlRequest>(decoded);
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.speed, c.speed);
    EXPECT_EQ(r.seekTimeNs, c.seek);
    EXPECT_EQ(r.requestId, c.id);
  }
}

TEST(FoxglovePlayback, RefusesEveryMalformedRequest) {
  // 21 bytes: the fixed 19 and a two-byte id. Cutting it short gives the truncated frames below.
  const std::string good = Request(0, 1.0F, 1, 5, "id");
  struct Case {
    std::string frame;
    const char* problem;
  };
  // The opcode is judged before the length: an empty frame and a 9-byte time frame are both "not a
  // playbackControlRequest", while a lone 0x03 is too short. With the last byte of the good frame
  // gone, the fixed part is whole but its length of 2 has one byte left. For the length
  // 4294967295, adding 19 in 32 bits would wrap to 18 and seem to fit, so the bounds check must
  // not overflow.
  const std::vector<Case> cases = {
      {"", "not a playbackControlRequest (opcode 0x03)"},
      {Bytes({0x02, 0, 0, 0, 0, 0, 0, 0, 0}), "not a playbackControlRequest (opcode 0x03)"},
      {good.substr(0, 1), "1 bytes; it needs at least 19"},
      {good.substr(0, 18), "18 bytes; it needs at least 19"},
      {Request(2, 1.0F, 0, 0, ""), "unknown command 2"},
      {Request(255, 1.0F, 0, 0, ""), "unknown command 255"},
      {Request(0, std::numeric_limits<float>::quiet_NaN(), 0, 0, ""),
       "the speed is not a finite number"},
      {Request(0, std::numeric_limits<float>::infinity(), 0, 0, ""),
       "the speed is not a finite number"},
      {Request(0, -std::numeric_limits<float>::infinity(), 0, 0, ""),
       "the speed is not a finite number"},
      {Request(0, 1.0F, 2, 0, ""), "had_seek is 2, not 0 or 1"},
      {Request(0, 1.0F, 0, 0, "id", 3), "the request id's length 3 runs past the frame's end"},
      {Request(0, 1.0F, 0, 0, "", 0xFFFFFFFFU),
       "the request id's length 4294967295 runs past the frame's end"},
      {good.substr(0, good.size() - 1), "the request id's length 2 runs past the frame's end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    const auto decoded = DecodePlaybackControlRequest(c.frame);
    ASSERT_TRUE(std::holds_alternative<PlaybackRequestProblem>(decoded));
    // Each message carries the same prefix, so the table holds only the part that differs.
    EXPECT_EQ(std::get<PlaybackRequestProblem>(decoded).message,
              std::string{"playbackControlRequest: "} + c.problem);
  }
}

TEST(FoxglovePlayback, ServerInfoAddsTimePlaybackControlAndTheDataRange) {
  const ServerInfo info{"ostrel/1.2.3", "abc-1", 1, 0.05};
  // Nanoseconds are split into whole seconds and a remainder, and the remainder is a plain number
  // without padding: 1700000030000000001 gives sec 1700000030 and nsec 1.
  EXPECT_EQ(
      EncodePlaybackServerInfo(info, {1'700'000'000'123'456'789ULL, 1'700'000'030'000'000'001ULL}),
      R"({"op":"serverInfo","name":"ostrel/1.2.3",)"
      R"("capabilities":["parameters","parametersSubscribe","time","playbackControl"],)"
      R"("metadata":{"protocolVersion":"1","updateRate":"0.05"},"sessionId":"abc-1",)"
      R"("dataStartTime":{"sec":1700000000,"nsec":123456789},)"
      R"("dataEndTime":{"sec":1700000030,"nsec":1}})");
  // A range that starts at 0 is still written out, and an end just below one second keeps sec at
  // 0.
  EXPECT_EQ(EncodePlaybackServerInfo(info, {0, 999'999'999}),
            R"({"op":"serverInfo","name":"ostrel/1.2.3",)"
            R"("capabilities":["parameters","parametersSubscribe","time","playbackControl"],)"
            R"("metadata":{"protocolVersion":"1","updateRate":"0.05"},"sessionId":"abc-1",)"
            R"("dataStartTime":{"sec":0,"nsec":0},"dataEndTime":{"sec":0,"nsec":999999999}})");
}

}  // namespace
}  // namespace ostrel::detail::server::foxglove
