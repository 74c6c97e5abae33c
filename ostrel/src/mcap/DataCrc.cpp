/*
 * Computes one CRC over a run of bytes of which some are read now and others later. The bytes are
 * kept as an ordered list of stretches, each with either its own CRC or a place in the file, and
 * Value joins them in that order. Callers must therefore add and pass over bytes in file order.
 */
#include "mcap/DataCrc.h"

#include <zlib.h>

#include "mcap/Crc32.h"

namespace ostrel::detail::mcap {

void DataCrc::Add(std::string_view bytes) {
  if (bytes.empty()) return;
  if (m_stretches.empty() || !m_stretches.back().read) m_stretches.push_back({});
  Stretch& last = m_stretches.back();
  Crc32 crc{last.crc};
  crc.Update(bytes);
  last.crc = crc.Value();
  last.length += bytes.size();
}

Status DataCrc::PassOver(FileWindow& window, std::uint64_t offset, std::uint64_t length) {
  if (length < kDeferBytes) {
    return window.Stream(offset, length, [this](std::string_view piece) -> Status {
      Add(piece);
      return {};
    });
  }
  // Two long stretches that touch become one, so a row of passed-over records costs a single
  // entry.
  if (!m_stretches.empty() && !m_stretches.back().read &&
      m_stretches.back().offset + m_stretches.back().length == offset) {
    m_stretches.back().length += length;
  } else {
    m_stretches.push_back({false, 0, offset, length});
  }
  return {};
}

Result<std::uint32_t> DataCrc::Value(FileWindow& window) const {
  uLong total = crc32_z(0, nullptr, 0);
  for (const Stretch& stretch : m_stretches) {
    Crc32 crc;
    if (stretch.read) {
      crc = Crc32{stretch.crc};
    } else if (Status read = window.Stream(stretch.offset, stretch.length,
                                           [&crc](std::string_view piece) -> Status {
                                             crc.Update(piece);
                                             return {};
                                           });
               !read) {
      return read.error();
    }
    // crc32_combine needs only the two CRCs and the length of the second part, so stretches
    // already read are not read again.
    total = crc32_combine(total, crc.Value(), static_cast<z_off_t>(stretch.length));
  }
  return static_cast<std::uint32_t>(total);
}

}  // namespace ostrel::detail::mcap
