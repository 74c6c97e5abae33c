#pragma once

// The writer's open chunk: its records uncompressed, each channel's message index, its time
// range. Finish encodes the Chunk record and, right after it, one Message Index record per
// channel with a message in the chunk, and gives the Chunk Index that points at them.
// Not thread-safe: the writer's one thread uses it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mcap/Compression.h"
#include "mcap/Records.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

class ChunkBuilder {
 public:
  void Add(const Schema& schema) { AppendRecord(m_records, schema); }
  void Add(const Channel& channel) { AppendRecord(m_records, channel); }
  void Add(const MessageView& message);

  bool HasMessages() const noexcept { return m_messages > 0; }
  std::uint64_t MessageCount() const noexcept { return m_messages; }
  /// The uncompressed records so far.
  std::uint64_t Bytes() const noexcept { return m_records.size(); }

  /// Appends the Chunk record and its Message Index records to `out`, to be written at file
  /// offset `fileOffset`, and returns the Chunk Index that points at them. The builder is
  /// then empty, ready for the next chunk.
  Result<ChunkIndex> Finish(Compressor& compressor, Compression compression,
                            std::uint64_t fileOffset, std::string& out);

 private:
  std::string m_records;
  std::string m_compressed;
  std::map<std::uint16_t, std::vector<MessageIndexEntry>> m_index;
  std::uint64_t m_messages = 0;
  Timestamp m_start = 0;
  Timestamp m_end = 0;
};

}  // namespace ostrel::detail::mcap
