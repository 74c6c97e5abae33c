// The frames a raw client writes, read back as a server's would be: every length encoding,
// masked or not, whole or cut short, one after another.

#include "testkit/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace testkit {
namespace {

// Checks EncodeFrame and TakeFrame against each other, then pins the header bytes separately,
// since a round trip alone would miss an error both share. TakeFrame removes a whole frame from
// the front of the buffer and leaves an incomplete one untouched, which lets a caller append more
// and try again. The payload here runs 3, 10, 17 and so on, repeating after 256 bytes, so shifted
// or wrongly unmasked data shows up.
std::string Payload(std::size_t size) {
  std::string payload(size, '\0');
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>(i * 7 + 3);
  return payload;
}

TEST(WebSocketFrames, AFrameOfEveryLengthEncodingReadsBackAsWritten) {
  // 125 and below in the first byte, up to 65535 in two more, above that in eight.
  for (const std::size_t size : {0u, 1u, 125u, 126u, 65535u, 65536u}) {
    for (const bool masked : {true, false}) {
      const std::string payload = Payload(size);
      std::string buffer = EncodeFrame({.opcode = kOpBinary, .payload = payload, .masked = masked});
      const auto frame = TakeFrame(buffer);
      ASSERT_TRUE(frame) << size << (masked ? " masked" : " unmasked");
      EXPECT_EQ(frame->opcode, kOpBinary);
      EXPECT_EQ(frame->payload, payload) << size << (masked ? " masked" : " unmasked");
      EXPECT_TRUE(buffer.empty()) << "the frame's bytes stay behind";
    }
  }
}

TEST(WebSocketFrames, AFrameCutShortIsLeftWhereItIs) {
  for (const std::size_t size : {0u, 10u, 300u, 70000u}) {
    const std::string whole = EncodeFrame({.payload = Payload(size)});
    // The cuts leave nothing, half of the two-byte header, and all but the last byte. For size 0
    // the whole frame is 6 bytes, header plus masking key, so the last cut falls inside the key.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, whole.size() - 1}) {
      std::string buffer = whole.substr(0, cut);
      EXPECT_FALSE(TakeFrame(buffer)) << size << " cut to " << cut;
      EXPECT_EQ(buffer, whole.substr(0, cut));
    }
  }
}

TEST(WebSocketFrames, FramesInOneBufferAreTakenInOrder) {
  std::string buffer = EncodeFrame({.payload = "fir", .fin = false}) +
                       EncodeFrame({.opcode = kOpContinuation, .payload = "st"}) +
                       NormalCloseFrame() +
                       EncodeFrame({.opcode = kOpPing, .payload = "p"}).substr(0, 3);
  const auto first = TakeFrame(buffer);
  const auto rest = TakeFrame(buffer);
  const auto close = TakeFrame(buffer);
  ASSERT_TRUE(first && rest && close);
  EXPECT_EQ(first->opcode, kOpText);
  EXPECT_EQ(first->payload, "fir");
  EXPECT_FALSE(first->fin) << "a message's first fragment";
  EXPECT_EQ(rest->opcode, kOpContinuation);
  EXPECT_EQ(rest->payload, "st");
  EXPECT_TRUE(rest->fin) << "its last";
  EXPECT_EQ(close->opcode, kOpClose);
  // The status is big-endian: 0x03 * 256 + 0xE8 = 1000.
  EXPECT_EQ(close->payload, std::string("\x03\xe8", 2)) << "status 1000";
  EXPECT_FALSE(TakeFrame(buffer)) << "the ping is not whole";
  EXPECT_EQ(buffer.size(), 3u);
}

TEST(WebSocketFrames, TheHeaderSaysWhatTheFrameIsToldToSay) {
  // In the first byte 0x80 is FIN, 0x40 is RSV1 and the low bits are the opcode; in the second
  // 0x80 is the mask bit and the rest the length. A declared length of 10 gives 0x8A although
  // three bytes follow.
  const struct {
    RawFrame frame;
    unsigned char first;
    unsigned char second;
  } cases[] = {
      {{.opcode = kOpText, .payload = "abc"}, 0x81, 0x83},
      {{.opcode = kOpText, .payload = "abc", .fin = false}, 0x01, 0x83},
      {{.opcode = kOpText, .payload = "abc", .rsv1 = true}, 0xC1, 0x83},
      {{.opcode = kOpText, .payload = "abc", .masked = false}, 0x81, 0x03},
      {{.opcode = kOpClose, .payload = "abc", .declaredLength = 10}, 0x88, 0x8A},
  };
  for (const auto& c : cases) {
    const std::string bytes = EncodeFrame(c.frame);
    ASSERT_GE(bytes.size(), 2u);
    // Where char is signed, 0x81 would read as -127 and never equal 129, hence the cast.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), c.first) << c.frame.payload;
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), c.second) << c.frame.payload;
  }
}

}  // namespace
}  // namespace testkit
