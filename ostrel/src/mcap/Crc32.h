#pragma once

// The CRC-32 that MCAP uses (zlib's, IEEE 802.3), over bytes given in one piece or several.

#include <cstdint>
#include <string_view>

namespace ostrel::detail::mcap {

class Crc32 {
 public:
  Crc32() = default;
  /// Goes on from the CRC of the bytes before.
  explicit Crc32(std::uint32_t before) noexcept : m_crc{before} {}
  void Update(std::string_view bytes) noexcept;
  std::uint32_t Value() const noexcept { return m_crc; }

 private:
  std::uint32_t m_crc = 0;
};

std::uint32_t Crc32Of(std::string_view bytes) noexcept;

}  // namespace ostrel::detail::mcap
