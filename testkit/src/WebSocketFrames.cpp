/*
 * Builds WebSocket frames byte by byte, takes them apart again, and performs the HTTP upgrade that
 * comes before them. EncodeFrame writes what its RawFrame says without checking that it is valid,
 * so tests can send broken frames. After UpgradeToWebSocket, bytes read past the head are in
 * `rest`; a caller has to start its TakeFrame buffer with them, or the first frames are lost.
 */
#include "testkit/WebSocketFrames.h"

namespace testkit {

std::string EncodeFrame(const RawFrame& frame) {
  static constexpr std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::string out;
  out.push_back(
      static_cast<char>((frame.fin ? 0x80 : 0) | (frame.rsv1 ? 0x40 : 0) | (frame.opcode & 0x0F)));
  const std::uint64_t n = frame.declaredLength >= 0
                              ? static_cast<std::uint64_t>(frame.declaredLength)
                              : frame.payload.size();
  const int maskBit = frame.masked ? 0x80 : 0;
  // Lengths up to 125 fit in the second byte; 126 and 127 there announce a 2-byte or 8-byte
  // length, high byte first. A masked payload of 300 bytes gives 0xFE 0x01 0x2C.
  if (n < 126) {
    out.push_back(static_cast<char>(maskBit | static_cast<int>(n)));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(maskBit | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>((n >> shift) & 0xFF));
    }
  }
  if (frame.masked) {
    for (const std::uint8_t m : kMask) out.push_back(static_cast<char>(m));
  }
  // The loop follows the real payload, whatever length was declared, so the two can disagree on
  // the wire.
  for (std::size_t i = 0; i < frame.payload.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(frame.payload[i]);
    out.push_back(static_cast<char>(frame.masked ? byte ^ kMask[i % 4] : byte));
  }
  return out;
}

std::string NormalCloseFrame() {
  // The status goes high byte first: 0x03 * 256 + 0xE8 = 1000.
  return EncodeFrame({.opcode = kOpClose, .payload = std::string{"\x03\xe8", 2}});
}

// `buffer` is changed only when a whole frame is taken, so a caller can append more bytes and try
// again after nullopt.
std::optional<Frame> TakeFrame(std::string& buffer) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
  if (buffer.size() < 2) return std::nullopt;
  std::size_t header = 2;
  std::uint64_t length = byte(1) & 0x7F;
  const bool masked = (byte(1) & 0x80) != 0;
  const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (buffer.size() < header + extra) return std::nullopt;
  if (extra != 0) {
    length = 0;
    // The bytes 0x01 0x2C give 1 * 256 + 44 = 300.
    for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | byte(header + i);
    header += extra;
  }
  const std::size_t maskBytes = masked ? 4 : 0;
  // The header is checked first so that the subtraction cannot wrap; adding a huge 64-bit `length`
  // to the header size instead could overflow.
  if (buffer.size() < header + maskBytes || buffer.size() - header - maskBytes < length) {
    return std::nullopt;
  }
  Frame f;
  f.opcode = byte(0) & 0x0F;
  f.fin = (byte(0) & 0x80) != 0;
  f.payload = buffer.substr(header + maskBytes, static_cast<std::size_t>(length));
  if (masked) {
    for (std::size_t i = 0; i < f.payload.size(); ++i) {
      f.payload[i] =
          static_cast<char>(static_cast<std::uint8_t>(f.payload[i]) ^ byte(header + i % 4));
    }
  }
  // Bytes of the next frame stay at the front for the next call.
  buffer.erase(0, header + maskBytes + static_cast<std::size_t>(length));
  return f;
}

Upgrade UpgradeToWebSocket(RawSocket& socket, Clock::time_point deadline,
                           std::string_view subprotocol) {
  std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(socket.Port()) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n";
  if (!subprotocol.empty()) {
    request += "Sec-WebSocket-Protocol: ";
    request += subprotocol;
    request += "\r\n";
  }
  request += "\r\n";
  Upgrade answer;
  if (!socket.WriteAll(request, deadline)) return answer;
  static constexpr std::string_view kEnd = "\r\n\r\n";
  const bool whole = socket.ReadUntil(answer.head, kEnd, deadline);
  if (!whole) return answer;
  const std::size_t end = answer.head.find(kEnd) + kEnd.size();
  // A read can run past the blank line, so the surplus is copied out before the head is cut.
  answer.rest = answer.head.substr(end);
  answer.head.resize(end);
  answer.accepted = answer.head.starts_with("HTTP/1.1 101");
  return answer;
}

}  // namespace testkit
