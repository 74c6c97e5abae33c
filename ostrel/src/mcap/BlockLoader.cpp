/*
 * Appends to the caller's vector those messages of one data block that match a channel set and a
 * time window. Load chooses the way: a block that is no chunk is read whole and scanned, a chunk
 * without index offsets is unpacked and scanned, and one with them goes to LoadIndexed, which
 * unpacks it only if the index shows a message in the window. The buffers are members used again
 * for each block, so one loader must not serve two threads at once. Messages come out in byte
 * order, not sorted by time.
 */
#include "mcap/BlockLoader.h"

#include <algorithm>

#include "mcap/ChunkUnpack.h"

namespace ostrel::detail::mcap {
namespace {

// No channel set means every channel. A given set must be sorted ascending, or the binary search
// misses members.
bool Wanted(const ReadOptions& options, std::uint16_t channel) {
  return !options.channels ||
         std::binary_search(options.channels->begin(), options.channels->end(), channel);
}

// Both ends count: a message logged exactly at start or end is taken.
bool InWindow(const ReadOptions& options, Timestamp logTime) {
  return logTime >= options.start && logTime <= options.end;
}

}  // namespace

// The scan ends at the first position where RecordAt finds no record, without reporting an error,
// and keeps what it took before. A message that does not decode is skipped.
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

// Leaves the chunk's unpacked records in m_records, replacing what the block before left there.
// The block is counted as read even if this fails.
Status BlockLoader::ReadChunkRecords(const DataBlock& block) {
  ++m_blocksRead;
  // The length is tested first so that the subtractions of the prefix below cannot wrap around.
  auto prefix = block.length >= kRecordPrefixBytes
                    ? m_window.View(block.offset, kRecordPrefixBytes)
                    : Result<std::string_view>{Error{"no Chunk record where the index points"}};
  if (!prefix) return prefix.error();
  // The record must fill the block exactly: with MCAP's 9-byte prefix, a block of 1009 bytes must
  // state a content of 1000.
  if (static_cast<std::uint8_t>(prefix.value()[0]) != static_cast<std::uint8_t>(Opcode::kChunk) ||
      ContentLength(prefix.value()) != block.length - kRecordPrefixBytes) {
    return Error{"no Chunk record where the index points"};
  }
  const std::uint64_t content = block.offset + kRecordPrefixBytes;
  auto head = ReadChunkHead(m_window, content, block.length - kRecordPrefixBytes);
  if (!head) return head.error();
  const std::uint64_t recordsAt = content + head->recordsOffset;
  return UnpackChunk(
      m_decompressor, *head,
      [&](const PieceSink& take) { return m_window.Stream(recordsAt, head->recordsLength, take); },
      m_records);
}

// The Message Index record at `offset`, or nullopt when there is none there or it is longer
// than a reader holds.
std::optional<MessageIndex> BlockLoader::ReadMessageIndex(std::uint64_t offset,
                                                          std::uint64_t regionEnd) {
  // The order matters: offset > regionEnd is ruled out before the unsigned subtraction, which
  // would otherwise wrap to a huge number.
  if (offset > regionEnd || regionEnd - offset < kRecordPrefixBytes) return std::nullopt;
  auto prefix = m_window.View(offset, kRecordPrefixBytes);
  if (!prefix || static_cast<std::uint8_t>(prefix.value()[0]) !=
                     static_cast<std::uint8_t>(Opcode::kMessageIndex)) {
    return std::nullopt;
  }
  const std::uint64_t length = ContentLength(prefix.value());
  // The stated length comes from the file, so it is bounded before the view is asked for: from
  // offset 500 in a region ending at 700, at most 191 bytes can follow the 9-byte prefix.
  if (length > kMaxHeldRecordBytes || length > regionEnd - offset - kRecordPrefixBytes) {
    return std::nullopt;
  }
  auto content = m_window.View(offset + kRecordPrefixBytes, length);
  if (!content) return std::nullopt;
  return DecodeMessageIndex(content.value());
}

Status BlockLoader::LoadIndexed(const DataBlock& block, const ReadOptions& options,
                                const std::vector<std::uint16_t>& wanted,
                                std::vector<Message>& out) {
  const std::uint64_t indexStart = block.offset + block.length;
  // Written as a subtraction because a sum could overflow: in a file of 1000 bytes with 100 of
  // index, indexStart may be 900 at most.
  if (block.messageIndexLength > m_file.size() ||
      indexStart > m_file.size() - block.messageIndexLength) {
    return Error{"the chunk's Message Index records run past the end of the file"};
  }
  const std::uint64_t indexEnd = indexStart + block.messageIndexLength;
  std::vector<MessageIndexEntry> entries;
  for (const std::uint16_t channel : wanted) {
    const auto index = ReadMessageIndex(block.messageIndexOffsets.at(channel), indexEnd);
    if (!index || index->channelId != channel) {
      return Error{"no Message Index record for channel " + std::to_string(channel) +
                   " where the Chunk Index points"};
    }
    for (const MessageIndexEntry& entry : index->records) {
      if (InWindow(options, entry.logTime)) entries.push_back(entry);
    }
  }
  // Nothing falls in the window, so the chunk is neither read nor decompressed, nor counted in
  // m_blocksRead.
  if (entries.empty()) return {};
  // The entries were gathered channel by channel; sorting by offset brings them back to the order
  // in which the messages stand in the chunk.
  std::sort(
      entries.begin(), entries.end(),
      [](const MessageIndexEntry& a, const MessageIndexEntry& b) { return a.offset < b.offset; });

  if (Status read = ReadChunkRecords(block); !read) return read;
  for (const MessageIndexEntry& entry : entries) {
    // Entry offsets count from the start of the uncompressed records, and are checked against
    // their size before the cast to size_t.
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
    // The message's own time decides: one whose index entry was in the window but whose record is
    // not is left out, without an error.
    if (InWindow(options, message->logTime)) {
      out.push_back(Message::Of(*message));
    }
  }
  return {};
}

Status BlockLoader::Load(const DataBlock& block, const ReadOptions& options,
                         std::vector<Message>& out) {
  // An empty set wants nothing, whereas no set at all wants everything.
  if (options.channels && options.channels->empty()) return {};
  std::vector<std::uint16_t> wanted;
  // If the block lists no channels, wanted stays empty without meaning that none match, so the
  // early return below tests both.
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
