#pragma once

// WebSocket frames as the session fuzzer writes and reads them (RFC 6455, section 5.2).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::fuzz {

inline constexpr std::uint8_t kOpText = 0x1;
inline constexpr std::uint8_t kOpClose = 0x8;

/// One final, masked frame, as a client must send it.
inline std::string MaskedFrame(std::uint8_t opcode, std::string_view payload) {
  static constexpr std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::string out;
  out.push_back(static_cast<char>(0x80 | opcode));
  const std::size_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  for (const std::uint8_t m : kMask) out.push_back(static_cast<char>(m));
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ kMask[i % 4]));
  }
  return out;
}

/// A close frame with status 1000.
inline std::string MaskedNormalClose() {
  return MaskedFrame(kOpClose, std::string_view{"\x03\xe8", 2});
}

struct Frame {
  std::uint8_t opcode = 0;
  std::string payload;
};

/// Takes the first whole frame off the front of `buffer`; nullopt while it is incomplete.
inline std::optional<Frame> TakeFrame(std::string& buffer) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
  if (buffer.size() < 2) return std::nullopt;
  std::size_t header = 2;
  std::uint64_t length = byte(1) & 0x7F;
  const bool masked = (byte(1) & 0x80) != 0;
  const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (buffer.size() < header + extra) return std::nullopt;
  if (extra != 0) {
    length = 0;
    for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | byte(header + i);
    header += extra;
  }
  const std::size_t maskBytes = masked ? 4 : 0;
  if (buffer.size() < header + maskBytes || buffer.size() - header - maskBytes < length) {
    return std::nullopt;
  }
  Frame f;
  f.opcode = byte(0) & 0x0F;
  f.payload = buffer.substr(header + maskBytes, static_cast<std::size_t>(length));
  if (masked) {
    for (std::size_t i = 0; i < f.payload.size(); ++i) {
      f.payload[i] =
          static_cast<char>(static_cast<std::uint8_t>(f.payload[i]) ^ byte(header + i % 4));
    }
  }
  buffer.erase(0, header + maskBytes + static_cast<std::size_t>(length));
  return f;
}

}  // namespace ostrel::fuzz
