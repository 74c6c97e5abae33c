#pragma once

// What a reader knows of a file once it is open, from its summary or from a scan: the
// definitions, the statistics, and where the messages are, block by block.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcap/Records.h"

namespace ostrel::detail::mcap {

/// Where reading stopped or what it skipped, and why: a byte offset in the file and one line.
struct Damage {
  std::uint64_t offset = 0;
  std::string reason;
  bool operator==(const Damage&) const = default;
};

/// A stretch of the data section that holds messages: one Chunk record, or a run of records
/// outside chunks.
struct DataBlock {
  bool chunk = true;
  std::uint64_t offset = 0;  // of the Chunk record, or of the run's first record
  std::uint64_t length = 0;  // the whole Chunk record, or the run
  Timestamp start = 0;       // the log times of its messages
  Timestamp end = 0;
  /// The channels with a message in it, in order; empty when not known (a chunk index
  /// without message indexes).
  std::vector<std::uint16_t> channels;
  /// From a Chunk Index: each channel's Message Index record; empty when there are none.
  std::map<std::uint16_t, std::uint64_t> messageIndexOffsets;
  std::uint64_t messageIndexLength = 0;
};

struct FileIndex {
  Header header;
  std::map<std::uint16_t, Schema> schemas;
  std::map<std::uint16_t, Channel> channels;
  Statistics statistics;
  std::vector<Metadata> metadata;
  /// In order of their first log time, then of their place in the file.
  std::vector<DataBlock> blocks;
  /// Read from the summary, without a scan of the data section.
  bool fromSummary = false;
  /// Where the scan stopped (or what was wrong with the summary); none for a sound file.
  std::optional<Damage> damage;
};

/// Orders `index.blocks` by first log time, then by offset.
void SortBlocks(FileIndex& index);

}  // namespace ostrel::detail::mcap
