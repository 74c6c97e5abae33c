/*
 * Continues zlib's crc32_z from the previous value, so pieces fed in order give the CRC of the
 * whole.
 */
#include "mcap/Crc32.h"

#include <zlib.h>

namespace ostrel::detail::mcap {

void Crc32::Update(std::string_view bytes) noexcept {
  m_crc = static_cast<std::uint32_t>(
      crc32_z(m_crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::uint32_t Crc32Of(std::string_view bytes) noexcept {
  Crc32 crc;
  crc.Update(bytes);
  return crc.Value();
}

}  // namespace ostrel::detail::mcap
