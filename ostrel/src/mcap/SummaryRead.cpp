/*
 * Builds a FileIndex working from the end of the file: ReadSummary takes the Footer and closing
 * magic in one read, ParseSummary walks the records the Footer points at, and the same pass feeds
 * the CRC. Only a summary that can locate the messages leads on to the opening magic, the Header
 * and the indexed Metadata records, which ReadRecordContent fetches from the data section. The
 * times and the order of the blocks are settled last, once the index is full. A failure becomes a
 * Damage with the file offset it concerns.
 */
#include "mcap/SummaryRead.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcap/Crc32.h"

namespace ostrel::detail::mcap {
namespace {

constexpr std::uint64_t kMagicLength = kMagic.size();
// 9 + 20 = 29 bytes, the same for each Footer, which is why it can be found by counting back from
// the end of the file.
constexpr std::uint64_t kFooterRecordBytes = kRecordPrefixBytes + kFooterContentBytes;

// Reads the record at `offset`, which must be of `opcode` and end by `limit`.
Result<std::string> ReadRecordContent(const RandomAccessFile& file, std::uint64_t offset,
                                      std::uint64_t limit, Opcode opcode) {
  std::string bytes;
  const std::string what = OpcodeName(static_cast<std::uint8_t>(opcode));
  // The first test keeps limit - offset from wrapping below zero, so the order of the two matters.
  // An offset equal to the limit fails the second, with 0 bytes left for the 9-byte prefix.
  if (offset > limit || limit - offset < kRecordPrefixBytes) {
    return Error{"the " + what + " record the summary points at lies outside the data section"};
  }
  if (Status read = file.ReadAt(offset, kRecordPrefixBytes, bytes); !read) return read.error();
  if (static_cast<std::uint8_t>(bytes[0]) != static_cast<std::uint8_t>(opcode)) {
    return Error{"no " + what + " record where the summary points"};
  }
  const std::uint64_t length = ContentLength(bytes);
  // Compared by subtraction because length comes from the file: added to offset, a value near 2^64
  // would wrap and pass. With offset 100 and limit 150, a content of up to 41 bytes fits.
  if (length > limit - offset - kRecordPrefixBytes) {
    return Error{"the " + what + " record runs past the data section"};
  }
  // Has to precede the read, which would otherwise ask for as many bytes as the record claims.
  if (length > kMaxHeldRecordBytes)
    return Error{TooLargeLine(static_cast<std::uint8_t>(bytes[0]), length)};
  if (Status read = file.ReadAt(offset + kRecordPrefixBytes, length, bytes); !read) {
    return read.error();
  }
  return bytes;
}

// Where a record that has no place in a summary belongs, or nullptr when it may be there.
const char* MisplacedIn(std::uint8_t opcode) {
  // The phrases complete the caller's "which belongs ...". Opcodes above kDataEnd give nullptr, so
  // records of kinds unknown here are accepted and passed over.
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::kHeader:
      return "at the start of the file";
    case Opcode::kFooter:
      return "at the end of the file";
    case Opcode::kMessage:
    case Opcode::kChunk:
    case Opcode::kMessageIndex:
    case Opcode::kAttachment:
    case Opcode::kMetadata:
    case Opcode::kDataEnd:
      return "in the data section";
    case Opcode::kSummaryOffset:
      return "after the summary";
    default:
      return opcode == 0 ? "nowhere (opcode 0 is invalid)" : nullptr;
  }
}

// Puts a definition into `into` unless one with its id differs from it.
template <typename Definition>
std::optional<std::string> Define(std::map<std::uint16_t, Definition>& into, Definition d,
                                  const char* what) {
  // try_emplace gets a copy of d, so d is still whole for the comparison and the message. An
  // identical repeat is accepted and changes nothing; a differing one leaves the first definition
  // in the map.
  const auto [it, made] = into.try_emplace(d.id, d);
  if (made || it->second == d) return std::nullopt;
  return std::string{"a second, different "} + what + " record with id " + std::to_string(d.id) +
         " in the summary";
}

// The summary section's records from `window`, [start, end), into `index`, each passed to
// `crc` as read. Returns whether it holds Statistics.
ostrel::Result<bool, Damage> ParseSummary(FileWindow& window, std::uint64_t start,
                                          std::uint64_t end, const PieceSink& crc, FileIndex& index,
                                          std::vector<MetadataIndex>& metadataIndexes) {
  bool statistics = false;
  // at is the offset of a record's prefix and moves on only by lengths already checked against
  // end, so end - at cannot wrap and the loop ends exactly at end. With 30 bytes left, a record
  // with 5 bytes of content takes 14 and leaves 16.
  for (std::uint64_t at = start; at < end;) {
    if (end - at < kRecordPrefixBytes) {
      return Damage{at, "a summary record runs past the summary section"};
    }
    auto prefix = window.View(at, kRecordPrefixBytes);
    if (!prefix) return Damage{at, prefix.error().message};
    const auto opcode = static_cast<std::uint8_t>(prefix.value()[0]);
    const std::uint64_t length = ContentLength(prefix.value());
    if (length > end - at - kRecordPrefixBytes) {
      return Damage{at, "a summary record runs past the summary section"};
    }
    // Runs before any record is passed over or decoded. A Summary Offset record is refused here
    // too, so one that lies before the offset section the Footer names, or that the Footer names
    // no section for, makes the summary unusable.
    if (const char* belongs = MisplacedIn(opcode)) {
      return Damage{
          at, "the summary holds a " + OpcodeName(opcode) + " record, which belongs " + belongs};
    }
    const auto opcodeIs = [opcode](Opcode o) { return opcode == static_cast<std::uint8_t>(o); };
    // These come before the kMaxHeldRecordBytes test because they are streamed and not held, so a
    // larger one is no failure. Their bytes still have to reach the CRC, which covers the whole
    // section.
    if (opcodeIs(Opcode::kAttachmentIndex) ||
        opcode > static_cast<std::uint8_t>(Opcode::kDataEnd)) {
      // Not needed to read messages: passed over, for the CRC alone.
      if (Status passed = window.Stream(at, kRecordPrefixBytes + length, crc); !passed) {
        return Damage{at, passed.error().message};
      }
      at += kRecordPrefixBytes + length;
      continue;
    }
    if (length > kMaxHeldRecordBytes) return Damage{at, TooLargeLine(opcode, length)};
    // Views the record again from its prefix, since the CRC covers the opcode and length as well
    // as the content. The earlier view of the prefix was not summed, so no byte counts twice.
    auto bytes = window.View(at, kRecordPrefixBytes + length);
    if (!bytes) return Damage{at, bytes.error().message};
    (void)crc(bytes.value());
    const std::string_view content = bytes.value().substr(kRecordPrefixBytes);
    const auto malformed = [&] {
      return Damage{at, "malformed " + OpcodeName(opcode) + " record in the summary"};
    };
    std::optional<std::string> conflict;
    switch (static_cast<Opcode>(opcode)) {
      case Opcode::kSchema: {
        auto schema = DecodeSchema(content);
        // Id 0 is refused because a channel's schemaId of 0 means that it has no schema; a schema
        // with that id could never be named.
        if (!schema || schema->id == 0) return malformed();
        conflict = Define(index.schemas, std::move(*schema), "Schema");
        break;
      }
      case Opcode::kChannel: {
        auto channel = DecodeChannel(content);
        if (!channel) return malformed();
        conflict = Define(index.channels, std::move(*channel), "Channel");
        break;
      }
      case Opcode::kChunkIndex: {
        auto chunk = DecodeChunkIndex(content);
        if (!chunk) return malformed();
        DataBlock block;
        block.offset = chunk->chunkStartOffset;
        block.length = chunk->chunkLength;
        block.start = chunk->messageStartTime;
        block.end = chunk->messageEndTime;
        // Takes the channel ids, ascending and without repeats as map keys are, before the next
        // line moves the map away.
        for (const auto& entry : chunk->messageIndexOffsets) block.channels.push_back(entry.first);
        block.messageIndexOffsets = std::move(chunk->messageIndexOffsets);
        block.messageIndexLength = chunk->messageIndexLength;
        index.blocks.push_back(std::move(block));
        break;
      }
      case Opcode::kMetadataIndex: {
        auto metadata = DecodeMetadataIndex(content);
        if (!metadata) return malformed();
        metadataIndexes.push_back(std::move(*metadata));
        break;
      }
      case Opcode::kStatistics: {
        auto stats = DecodeStatistics(content);
        if (!stats) return malformed();
        // Unlike a repeated Schema or Channel, a second Statistics record is refused even when it
        // equals the first.
        if (statistics) return Damage{at, "a second Statistics record in the summary"};
        index.statistics = std::move(*stats);
        statistics = true;
        break;
      }
      // Not reached: the other opcodes were refused by MisplacedIn or passed over above.
      default:
        break;
    }
    if (conflict) return Damage{at, std::move(*conflict)};
    at += kRecordPrefixBytes + length;
  }
  // Done after the loop so that a channel may precede its schema in the summary. The channel's own
  // offset is no longer known here, so the damage is placed at the section's start.
  for (const auto& [id, channel] : index.channels) {
    if (channel.schemaId != 0 && !index.schemas.contains(channel.schemaId)) {
      return Damage{start, "the summary's channel " + std::to_string(id) + " names schema " +
                               std::to_string(channel.schemaId) + ", which it does not hold"};
    }
  }
  return statistics;
}

// The log times of the messages as the chunks' own index gives them, which a reader goes
// by: a Statistics record whose range disagrees (a start of 0, say) would otherwise make
// a recording's duration whatever it claims.
void TakeTimesFromBlocks(FileIndex& index) {
  // front() needs at least one block, and with no messages there is no range to correct, so the
  // Statistics stay as read.
  if (index.blocks.empty() || index.statistics.messageCount == 0) return;
  Timestamp start = index.blocks.front().start;
  Timestamp end = index.blocks.front().end;
  for (const DataBlock& block : index.blocks) {
    // Blocks need not be in time order, so both ends are compared for each: blocks of 50 to 90 and
    // 10 to 60 give 10 to 90.
    start = std::min(start, block.start);
    end = std::max(end, block.end);
  }
  index.statistics.messageStartTime = start;
  index.statistics.messageEndTime = end;
}

}  // namespace

ostrel::Result<std::optional<FileIndex>, Damage> ReadSummary(const RandomAccessFile& file) {
  const std::uint64_t size = file.size();
  // Two magics and a Footer record, 8 + 8 + 29 = 45 bytes, are the least that keeps footerOffset
  // from wrapping or overlapping the opening magic.
  if (size < 2 * kMagicLength + kFooterRecordBytes) {
    return Damage{size, "the file is too short to end with a Footer"};
  }
  const std::uint64_t footerOffset = size - kMagicLength - kFooterRecordBytes;
  std::string tail;
  if (Status read = file.ReadAt(footerOffset, kFooterRecordBytes + kMagicLength, tail); !read) {
    return Damage{footerOffset, read.error().message};
  }
  if (std::string_view{tail}.substr(kFooterRecordBytes) != kMagic) {
    return Damage{size - kMagicLength, "the file does not end with the MCAP magic"};
  }
  if (static_cast<std::uint8_t>(tail[0]) != static_cast<std::uint8_t>(Opcode::kFooter) ||
      ContentLength(tail) != kFooterContentBytes) {
    return Damage{footerOffset, "no Footer record before the closing magic"};
  }
  // Dereferenced without a test because the view holds the Footer's 20 bytes and the 8 of the
  // magic, which the decoder ignores.
  const Footer footer = *DecodeFooter(std::string_view{tail}.substr(kRecordPrefixBytes));
  if (footer.summaryStart == 0) return std::optional<FileIndex>{};
  // With no summary offset section the summary runs up to the Footer, and the Stream call below
  // covers 0 bytes.
  const std::uint64_t offsetsStart =
      footer.summaryOffsetStart != 0 ? footer.summaryOffsetStart : footerOffset;
  // Establishes kMagicLength <= summaryStart <= offsetsStart <= footerOffset, on which the
  // subtractions below rely. An empty summary passes; it holds no Statistics, so it ends in a
  // scan.
  if (footer.summaryStart < kMagicLength || footer.summaryStart > offsetsStart ||
      offsetsStart > footerOffset) {
    return Damage{footerOffset, "the Footer points at a summary outside the file"};
  }

  FileIndex index;
  index.fromSummary = true;
  std::vector<MetadataIndex> metadataIndexes;
  FileWindow window{file};
  // Over the summary and summary offset sections and the Footer up to its CRC field.
  Crc32 crc;
  const PieceSink summed = [&crc](std::string_view piece) -> Status {
    crc.Update(piece);
    return {};
  };
  auto parsed =
      ParseSummary(window, footer.summaryStart, offsetsStart, summed, index, metadataIndexes);
  if (!parsed) return std::move(parsed).error();
  if (Status offsets = window.Stream(offsetsStart, footerOffset - offsetsStart, summed); !offsets) {
    return Damage{offsetsStart, offsets.error().message};
  }
  if (footer.summaryCrc != 0) {
    // The first 25 of the 29 bytes: opcode, length and the two offsets. They must be added last,
    // as the CRC depends on the order of the bytes.
    crc.Update(std::string_view{tail}.substr(0, kFooterRecordBytes - 4));
    if (crc.Value() != footer.summaryCrc) {
      return Damage{footer.summaryStart, "the summary fails its CRC (stored " +
                                             std::to_string(footer.summaryCrc) + ", computed " +
                                             std::to_string(crc.Value()) + ")"};
    }
  }
  // Without Statistics the message count is unknown; without Chunk Indexes the messages are
  // outside chunks. Either way only a scan finds them.
  if (!parsed.value()) return std::optional<FileIndex>{};
  // A file whose Statistics count 0 messages needs no blocks and still opens by its index.
  if (index.statistics.messageCount > 0 && index.blocks.empty()) return std::optional<FileIndex>{};

  std::string magic;
  if (Status read = file.ReadAt(0, kMagicLength, magic); !read || magic != kMagic) {
    return Damage{0, "the file does not start with the MCAP magic"};
  }
  // The summary's start is the limit here and for the Metadata below, so an index entry cannot
  // pass off bytes of the summary as a record of the data section.
  auto header = ReadRecordContent(file, kMagicLength, footer.summaryStart, Opcode::kHeader);
  if (!header) return Damage{kMagicLength, header.error().message};
  auto decodedHeader = DecodeHeader(header.value());
  if (!decodedHeader) return Damage{kMagicLength, "malformed Header record"};
  index.header = std::move(*decodedHeader);

  for (const MetadataIndex& entry : metadataIndexes) {
    auto content = ReadRecordContent(file, entry.offset, footer.summaryStart, Opcode::kMetadata);
    if (!content) return Damage{entry.offset, content.error().message};
    auto metadata = DecodeMetadata(content.value());
    if (!metadata) return Damage{entry.offset, "malformed Metadata record"};
    index.metadata.push_back(std::move(*metadata));
  }
  TakeTimesFromBlocks(index);
  SortBlocks(index);
  return std::optional<FileIndex>{std::move(index)};
}

}  // namespace ostrel::detail::mcap
