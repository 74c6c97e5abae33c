#pragma once

// The CRC of a file's data section as a scan goes through it, over the bytes it reads and
// the long stretches it passes over unread (an attachment, a message's data): those are
// read only when a Data End record asks for the CRC, so that a scan of a file with a long
// record it needs nothing of is not a read of that record. Short stretches are read at
// once, which also bounds how many stretches are kept.

#include <cstdint>
#include <string_view>
#include <vector>

#include "mcap/RandomAccessFile.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

class DataCrc {
 public:
  /// Stretches shorter than this are read at once rather than kept for later.
  static constexpr std::uint64_t kDeferBytes = std::uint64_t{1} << 20;

  /// The next bytes, read.
  void Add(std::string_view bytes);
  /// The next `length` bytes, at `offset` of the file: read now through `window` when short,
  /// otherwise kept to be read by Value.
  Status PassOver(FileWindow& window, std::uint64_t offset, std::uint64_t length);
  /// The CRC of every byte added and passed over, reading the stretches kept.
  Result<std::uint32_t> Value(FileWindow& window) const;

 private:
  struct Stretch {
    bool read = true;
    std::uint32_t crc = 0;  // when read
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::vector<Stretch> m_stretches;
};

}  // namespace ostrel::detail::mcap
