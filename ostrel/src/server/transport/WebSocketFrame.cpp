/*
 * Puts a message's header and payload into one string, and recovers the payload length from such a
 * string. The header is 2, 4 or 10 bytes, a rule that the writing and the reading side each spell
 * out, so they must change together.
 */
#include "server/transport/WebSocketFrame.h"

#include <cstdint>

namespace ostrel::detail::server {
namespace {

constexpr unsigned char kFinal = 0x80;
constexpr unsigned char kOpText = 0x1;
constexpr unsigned char kOpBinary = 0x2;
// The 7-bit length field's largest value, and its two escapes to a 16- and a 64-bit length.
constexpr std::size_t kShortLength = 125;
constexpr unsigned char kLength16 = 126;
constexpr unsigned char kLength64 = 127;

std::size_t FrameHeaderBytes(std::size_t payloadBytes) noexcept {
  if (payloadBytes <= kShortLength) return 2;
  return payloadBytes <= 0xFFFF ? 4 : 10;
}

}  // namespace

std::size_t PayloadBytesOf(std::string_view frame) noexcept {
  if (frame.size() < 2) return 0;
  const auto length = static_cast<unsigned char>(frame[1]);
  // The second byte only selects the header size; the length is then what remains of the frame, so
  // the extended length bytes are never decoded.
  const std::size_t header = length <= kShortLength ? 2 : length == kLength16 ? 4 : 10;
  return frame.size() > header ? frame.size() - header : 0;
}

std::string FrameMessage(std::string_view payload, bool text) {
  std::string frame;
  frame.reserve(FrameHeaderBytes(payload.size()) + payload.size());
  frame.push_back(static_cast<char>(kFinal | (text ? kOpText : kOpBinary)));
  const std::uint64_t size = payload.size();
  if (size <= kShortLength) {
    frame.push_back(static_cast<char>(size));
  } else {
    // The extended length, in network byte order.
    const int bytes = size <= 0xFFFF ? 2 : 8;
    frame.push_back(static_cast<char>(bytes == 2 ? kLength16 : kLength64));
    // Highest byte first: a payload of 300 bytes (0x012C) gives 126, 0x01, 0x2C. The 64-bit `size`
    // keeps the shift by 56 defined.
    for (int i = bytes - 1; i >= 0; --i)
      frame.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

}  // namespace ostrel::detail::server
