/*
 * Gathers records in m_records while noting where each message starts, then turns them into file
 * bytes in Finish. Compression comes before anything is appended or cleared, so a failure there
 * leaves out and the gathered records as they were.
 */
#include "mcap/ChunkBuilder.h"

#include <algorithm>

#include "mcap/Crc32.h"

namespace ostrel::detail::mcap {

void ChunkBuilder::Add(const MessageView& message) {
  // The size before AppendRecord is the record's start: with 120 bytes gathered, the entry says
  // 120.
  m_index[message.channelId].push_back({message.logTime, m_records.size()});
  AppendRecord(m_records, message);
  // The first message sets both ends; otherwise the initial 0 would win the min.
  m_start = m_messages == 0 ? message.logTime : std::min(m_start, message.logTime);
  m_end = m_messages == 0 ? message.logTime : std::max(m_end, message.logTime);
  ++m_messages;
}

Result<ChunkIndex> ChunkBuilder::Finish(Compressor& compressor, Compression compression,
                                        std::uint64_t fileOffset, std::string& out) {
  if (Status compressed = compressor.Compress(compression, m_records, m_compressed); !compressed) {
    return compressed.error();
  }
  ChunkIndex index;
  index.messageStartTime = m_start;
  index.messageEndTime = m_end;
  index.chunkStartOffset = fileOffset;
  index.compression = std::string{CompressionName(compression)};
  index.compressedSize = m_compressed.size();
  index.uncompressedSize = m_records.size();

  const std::size_t begin = out.size();
  AppendRecord(out, Chunk{m_start, m_end, m_records.size(), Crc32Of(m_records),
                          CompressionName(compression), m_compressed});
  index.chunkLength = out.size() - begin;

  const std::size_t indexBegin = out.size();
  for (auto& [channelId, entries] : m_index) {
    // Counts from begin because out may already hold bytes: with fileOffset 1000 and a 300-byte
    // Chunk record, the first index is at 1300.
    index.messageIndexOffsets[channelId] = fileOffset + (out.size() - begin);
    AppendRecord(out, MessageIndex{channelId, std::move(entries)});
  }
  index.messageIndexLength = out.size() - indexBegin;

  m_records.clear();
  m_index.clear();
  m_messages = 0;
  m_start = m_end = 0;
  return index;
}

}  // namespace ostrel::detail::mcap
