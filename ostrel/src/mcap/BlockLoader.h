#pragma once

// Reads the messages of one block that a query selects. With a chunk's Message Index
// records it reads the indexes first and touches the chunk only when they list a message
// in the window on a wanted channel, then decodes just those messages; without them it
// decompresses the chunk and walks its records. A chunk is read a piece at a time as it is
// decompressed: what it holds is its records, never the compressed chunk besides. Not
// thread-safe: one cursor uses it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mcap/Compression.h"
#include "mcap/FileIndex.h"
#include "mcap/RandomAccessFile.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

/// Which messages to read: log times from `start` to `end`, both included, on `channels`
/// (every channel when not given; none when given empty).
struct ReadOptions {
  Timestamp start = 0;
  Timestamp end = std::numeric_limits<Timestamp>::max();
  std::optional<std::vector<std::uint16_t>> channels;
};

class BlockLoader {
 public:
  explicit BlockLoader(const RandomAccessFile& file) : m_file{file}, m_window{file} {}

  /// Appends the messages of `block` that `options` selects to `out`, in file order.
  /// `options.channels`, when given, must be sorted. On failure `out` may hold some of them.
  Status Load(const DataBlock& block, const ReadOptions& options, std::vector<Message>& out);

  /// How many blocks it read bytes of (a block its indexes showed to hold nothing wanted
  /// does not count).
  std::size_t BlocksRead() const noexcept { return m_blocksRead; }

 private:
  Status ReadChunkRecords(const DataBlock& block);
  std::optional<MessageIndex> ReadMessageIndex(std::uint64_t offset, std::uint64_t regionEnd);
  Status LoadIndexed(const DataBlock& block, const ReadOptions& options,
                     const std::vector<std::uint16_t>& wanted, std::vector<Message>& out);
  static void TakeAll(std::string_view records, const ReadOptions& options,
                      std::vector<Message>& out);

  const RandomAccessFile& m_file;
  FileWindow m_window;
  Decompressor m_decompressor;
  std::string m_bytes;
  std::string m_records;
  std::size_t m_blocksRead = 0;
};

}  // namespace ostrel::detail::mcap
