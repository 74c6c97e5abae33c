/*
 * Load picks the cheapest way to a block's messages: nothing is read when no channel can match, a
 * block outside a chunk is read and walked as it is, and a chunk goes through LoadIndexed or,
 * lacking index offsets, is unpacked whole. m_bytes holds the raw bytes last read and m_records
 * the chunk last unpacked. Both are reused from block to block, so offsets into m_records hold
 * only after ReadChunkRecords has succeeded for the same block.
 */
#include "mcap/BlockLoader.h"

#include <algorithm>

#include "mcap/ChunkUnpack.h"

namespace ostrel::detail::mcap {
namespace {

// Uses a binary search, so the list must be sorted: given 5, 3 it may miss a channel that is
// there.
bool Wanted(const ReadOptions& options, std::uint16_t channel) {
  return !options.channels ||
         std::binary_search(options.channels->begin(), options.channels->end(), channel);
}

bool InWindow(const ReadOptions& options, Timestamp logTime) {
  return logTime >= options.start && logTime <= options.end;
}

}  // namespace

// The loop ends only when RecordAt finds no record at pos; other record types and messages that do
// not decode are passed over.
void BlockLoader::TakeAll(std::string_view records, const ReadOptions& options,
                          std::vector<Message>& out) {
  for (std::size_t pos = 0;;) {
    const auto record = RecordAt(records, pos);
    if (!record) return;
    if (record->opcode == static_cast<std::uint8_t>(Opcode::kMessage)) {
      auto message = DecodeMessageView(record->content);
      if (message && Wanted(options, message->channelId) && InWindow(options, message->logTime)) {
        out.push_back(Message::Of(*message));
      }
    }
    pos += record->Size();
  }
}

Status BlockLoader::ReadChunkRecords(const DataBlock& block) {
  ++m_blocksRead;
  if (Status read = m_file.ReadAt(block.offset, block.length, m_bytes); !read) return read;
  const auto record = RecordAt(m_bytes, 0);
  // The block must be exactly one Chunk record: an index length of 500 over a record of 480 bytes
  // is refused rather than read in part.
  if (!record || record->opcode != static_cast<std::uint8_t>(Opcode::kChunk) ||
      record->Size() != m_bytes.size()) {
    return Error{"no Chunk record where the index points"};
  }
  const auto chunk = DecodeChunk(record->content);
  if (!chunk) return Error{"malformed Chunk record"};
  return UnpackChunk(m_decompressor, *chunk, m_records);
}

Status BlockLoader::LoadIndexed(const DataBlock& block, const ReadOptions& options,
                                const std::vector<std::uint16_t>& wanted,
                                std::vector<Message>& out) {
  // Message Index records follow the chunk directly: for a chunk at 1000 of length 500 they start
  // at 1500, and file offset 1540 is byte 40 of indexes.
  const std::uint64_t indexStart = block.offset + block.length;
  std::string indexes;
  if (Status read = m_file.ReadAt(indexStart, block.messageIndexLength, indexes); !read) {
    return read;
  }
  std::vector<MessageIndexEntry> entries;
  for (const std::uint16_t channel : wanted) {
    const std::uint64_t offset = block.messageIndexOffsets.at(channel);
    // Tested before subtracting, since an unsigned offset below indexStart would wrap to a huge
    // number.
    const auto record = offset >= indexStart && offset - indexStart <= indexes.size()
                            ? RecordAt(indexes, static_cast<std::size_t>(offset - indexStart))
                            : std::nullopt;
    const auto index = record && record->opcode == static_cast<std::uint8_t>(Opcode::kMessageIndex)
                           ? DecodeMessageIndex(record->content)
                           : std::nullopt;
    if (!index || index->channelId != channel) {
      return Error{"no Message Index record for channel " + std::to_string(channel) +
                   " where the Chunk Index points"};
    }
    for (const MessageIndexEntry& entry : index->records) {
      if (InWindow(options, entry.logTime)) entries.push_back(entry);
    }
  }
  if (entries.empty()) return {};
  // Entries were gathered channel by channel. Sorting by offset puts channel 1 at 0 and 200 and
  // channel 2 at 100 back into file order: 0, 100, 200.
  std::sort(
      entries.begin(), entries.end(),
      [](const MessageIndexEntry& a, const MessageIndexEntry& b) { return a.offset < b.offset; });

  if (Status read = ReadChunkRecords(block); !read) return read;
  for (const MessageIndexEntry& entry : entries) {
    const auto record = entry.offset < m_records.size()
                            ? RecordAt(m_records, static_cast<std::size_t>(entry.offset))
                            : std::nullopt;
    const auto message = record && record->opcode == static_cast<std::uint8_t>(Opcode::kMessage)
                             ? DecodeMessageView(record->content)
                             : std::nullopt;
    if (!message || !Wanted(options, message->channelId)) {
      return Error{"the Message Index points at byte " + std::to_string(entry.offset) +
                   " of the chunk, which holds no wanted message"};
    }
    // The time in the message itself decides, as the one in its index entry may differ.
    if (InWindow(options, message->logTime)) {
      out.push_back(Message::Of(*message));
    }
  }
  return {};
}

Status BlockLoader::Load(const DataBlock& block, const ReadOptions& options,
                         std::vector<Message>& out) {
  // Must come first: a block with no channel list would pass the test below and be read for
  // nothing.
  if (options.channels && options.channels->empty()) return {};
  std::vector<std::uint16_t> wanted;
  for (const std::uint16_t channel : block.channels) {
    if (Wanted(options, channel)) wanted.push_back(channel);
  }
  // The block's channels are known and none is wanted.
  if (!block.channels.empty() && wanted.empty()) return {};

  if (!block.chunk) {
    ++m_blocksRead;
    if (Status read = m_file.ReadAt(block.offset, block.length, m_bytes); !read) return read;
    TakeAll(m_bytes, options, out);
    return {};
  }
  if (!block.messageIndexOffsets.empty()) return LoadIndexed(block, options, wanted, out);
  if (Status read = ReadChunkRecords(block); !read) return read;
  TakeAll(m_records, options, out);
  return {};
}

}  // namespace ostrel::detail::mcap
