/*
 * Builds a FileIndex without walking the messages. ReadSummary starts at the end of the file: it
 * checks the Footer and closing magic, then the summary's bounds and its CRC if one is stored.
 * ParseSummary fills the index from the summary section, and ReadRecordContent fetches the Header
 * and the indexed Metadata records from the data section. The order matters, as later offsets and
 * subtractions rest on bounds checked earlier. A problem comes back as Damage with a file offset,
 * while a sound file whose summary is absent or insufficient gives NeedsScan.
 */
#include "mcap/SummaryRead.h"

#include <string>

#include "mcap/Crc32.h"

namespace ostrel::detail::mcap {
namespace {

constexpr std::uint64_t kMagicLength = kMagic.size();
// 9 + 20 = 29 bytes, prefix included.
constexpr std::uint64_t kFooterRecordBytes = kRecordPrefixBytes + kFooterContentBytes;

// Reads the record at `offset`, which must be of `opcode` and end by `limit`.
Result<std::string> ReadRecordContent(const RandomAccessFile& file, std::uint64_t offset,
                                      std::uint64_t limit, Opcode opcode) {
  // Used for both reads, the prefix and then the content, so the opcode and length must be taken
  // out before the second read.
  std::string bytes;
  const std::string what = OpcodeName(static_cast<std::uint8_t>(opcode));
  // The first test keeps the unsigned subtraction from wrapping. With limit 100 and offset 95, 5
  // bytes are left, too few for a 9-byte prefix.
  if (offset > limit || limit - offset < kRecordPrefixBytes) {
    return Error{"the " + what + " record the summary points at lies outside the data section"};
  }
  if (Status read = file.ReadAt(offset, kRecordPrefixBytes, bytes); !read) return read.error();
  if (static_cast<std::uint8_t>(bytes[0]) != static_cast<std::uint8_t>(opcode)) {
    return Error{"no " + what + " record where the summary points"};
  }
  const std::uint64_t length = ContentLength(bytes);
  // Compares by subtraction because offset + length could overflow for a huge stored length. With
  // offset 8 and limit 100, the content may take at most 100 - 8 - 9 = 83 bytes.
  if (length > limit - offset - kRecordPrefixBytes) {
    return Error{"the " + what + " record runs past the data section"};
  }
  if (Status read = file.ReadAt(offset + kRecordPrefixBytes, length, bytes); !read) {
    return read.error();
  }
  return bytes;
}

// The summary section's records, into `index`. Returns whether it holds Statistics.
std::variant<bool, Damage> ParseSummary(std::string_view section, std::uint64_t sectionOffset,
                                        FileIndex& index,
                                        std::vector<MetadataIndex>& metadataIndexes) {
  bool statistics = false;
  // Steps from record to record by whole size, prefix included. That is at least 9 bytes, so the
  // loop ends even when records have empty content.
  for (std::size_t pos = 0; pos < section.size();) {
    const auto record = RecordAt(section, pos);
    // Damage is reported as a position in the file, not in the section.
    const std::uint64_t at = sectionOffset + pos;
    if (!record) return Damage{at, "a summary record runs past the summary section"};
    const auto malformed = [&] {
      return Damage{at, "malformed " + OpcodeName(record->opcode) + " record in the summary"};
    };
    switch (static_cast<Opcode>(record->opcode)) {
      case Opcode::kSchema: {
        auto schema = DecodeSchema(record->content);
        // Id 0 is refused because a channel's schemaId of 0 means that it has no schema.
        if (!schema || schema->id == 0) return malformed();
        index.schemas.insert_or_assign(schema->id, std::move(*schema));
        break;
      }
      case Opcode::kChannel: {
        auto channel = DecodeChannel(record->content);
        if (!channel) return malformed();
        // A later Channel with the same id replaces the earlier one, as with schemas above.
        index.channels.insert_or_assign(channel->id, std::move(*channel));
        break;
      }
      case Opcode::kChunkIndex: {
        auto chunk = DecodeChunkIndex(record->content);
        if (!chunk) return malformed();
        DataBlock block;
        block.offset = chunk->chunkStartOffset;
        block.length = chunk->chunkLength;
        block.start = chunk->messageStartTime;
        block.end = chunk->messageEndTime;
        // Copies the keys before the next line moves the map away. Coming from a std::map, the
        // channel ids are in ascending order.
        for (const auto& entry : chunk->messageIndexOffsets) block.channels.push_back(entry.first);
        block.messageIndexOffsets = std::move(chunk->messageIndexOffsets);
        block.messageIndexLength = chunk->messageIndexLength;
        index.blocks.push_back(std::move(block));
        break;
      }
      case Opcode::kMetadataIndex: {
        auto metadata = DecodeMetadataIndex(record->content);
        if (!metadata) return malformed();
        metadataIndexes.push_back(std::move(*metadata));
        break;
      }
      case Opcode::kStatistics: {
        auto stats = DecodeStatistics(record->content);
        if (!stats) return malformed();
        index.statistics = std::move(*stats);
        // Kept apart from the counts, since a Statistics record full of zeros is still a
        // Statistics record.
        statistics = true;
        break;
      }
      default:  // Attachment Index and records of later versions: not needed to read messages
        break;
    }
    pos += record->Size();
  }
  // Checked after the loop, so that a schema may stand after the channel that names it.
  for (const auto& [id, channel] : index.channels) {
    if (channel.schemaId != 0 && !index.schemas.contains(channel.schemaId)) {
      return Damage{sectionOffset, "the summary's channel " + std::to_string(id) +
                                       " names schema " + std::to_string(channel.schemaId) +
                                       ", which it does not hold"};
    }
  }
  return statistics;
}

}  // namespace

std::variant<FileIndex, NeedsScan, Damage> ReadSummary(const RandomAccessFile& file) {
  const std::uint64_t size = file.size();
  // The least is 8 + 29 + 8 = 45 bytes. Below that the subtraction for footerOffset could wrap.
  if (size < 2 * kMagicLength + kFooterRecordBytes) {
    return Damage{size, "the file is too short to end with a Footer"};
  }
  // In a file of 1000 bytes the Footer starts at 1000 - 8 - 29 = 963.
  const std::uint64_t footerOffset = size - kMagicLength - kFooterRecordBytes;
  std::string tail;
  // One read of 37 bytes takes in both the Footer record and the closing magic.
  if (Status read = file.ReadAt(footerOffset, kFooterRecordBytes + kMagicLength, tail); !read) {
    return Damage{footerOffset, read.error().message};
  }
  if (std::string_view{tail}.substr(kFooterRecordBytes) != kMagic) {
    return Damage{size - kMagicLength, "the file does not end with the MCAP magic"};
  }
  // The exact length matters: it lets the decoder's result be dereferenced below without a test,
  // as the 20 bytes hold all three fields.
  if (static_cast<std::uint8_t>(tail[0]) != static_cast<std::uint8_t>(Opcode::kFooter) ||
      ContentLength(tail) != kFooterContentBytes) {
    return Damage{footerOffset, "no Footer record before the closing magic"};
  }
  // The view passed on also includes the 8 magic bytes, which the decoder ignores as bytes past
  // its fields.
  const Footer footer = *DecodeFooter(std::string_view{tail}.substr(kRecordPrefixBytes));
  if (footer.summaryStart == 0) return NeedsScan{};
  // The summary section ends where the summary offset section starts or, without one, at the
  // Footer.
  const std::uint64_t offsetsStart =
      footer.summaryOffsetStart != 0 ? footer.summaryOffsetStart : footerOffset;
  // Establishes 8 <= summaryStart <= offsetsStart <= footerOffset, so the lengths computed from
  // these below cannot wrap.
  if (footer.summaryStart < kMagicLength || footer.summaryStart > offsetsStart ||
      offsetsStart > footerOffset) {
    return Damage{footerOffset, "the Footer points at a summary outside the file"};
  }

  std::string summary;
  // Reads up to the Footer, summary offset section included, because the CRC covers that section
  // too.
  if (Status read = file.ReadAt(footer.summaryStart, footerOffset - footer.summaryStart, summary);
      !read) {
    return Damage{footer.summaryStart, read.error().message};
  }
  if (footer.summaryCrc != 0) {
    // Over the summary and summary offset sections and the Footer up to its CRC field.
    Crc32 crc;
    crc.Update(summary);
    // The first 25 of the Footer's 29 bytes; the last 4 are the CRC itself.
    crc.Update(std::string_view{tail}.substr(0, kFooterRecordBytes - 4));
    if (crc.Value() != footer.summaryCrc) {
      return Damage{footer.summaryStart, "the summary fails its CRC (stored " +
                                             std::to_string(footer.summaryCrc) + ", computed " +
                                             std::to_string(crc.Value()) + ")"};
    }
  }

  FileIndex index;
  index.fromSummary = true;
  std::vector<MetadataIndex> metadataIndexes;
  // Cuts off the summary offset section, whose records would otherwise be walked as part of the
  // summary.
  const auto parsed =
      ParseSummary(std::string_view{summary}.substr(0, offsetsStart - footer.summaryStart),
                   footer.summaryStart, index, metadataIndexes);
  if (const Damage* damage = std::get_if<Damage>(&parsed)) return *damage;
  // Without Statistics the message count is unknown; without Chunk Indexes the messages are
  // outside chunks. Either way only a scan finds them.
  if (!std::get<bool>(parsed)) return NeedsScan{};
  // A count of zero passes with no blocks: an empty recording needs no scan.
  if (index.statistics.messageCount > 0 && index.blocks.empty()) return NeedsScan{};

  std::string magic;
  // A failed read and wrong bytes give the same Damage here.
  if (Status read = file.ReadAt(0, kMagicLength, magic); !read || magic != kMagic) {
    return Damage{0, "the file does not start with the MCAP magic"};
  }
  // The Header must come directly after the opening magic, and the summary's start bounds the data
  // section.
  auto header = ReadRecordContent(file, kMagicLength, footer.summaryStart, Opcode::kHeader);
  if (!header) return Damage{kMagicLength, header.error().message};
  auto decodedHeader = DecodeHeader(header.value());
  if (!decodedHeader) return Damage{kMagicLength, "malformed Header record"};
  index.header = std::move(*decodedHeader);

  // Costs up to two reads per Metadata Index. One entry that cannot be read or decoded makes the
  // whole result Damage, not an index lacking it.
  for (const MetadataIndex& entry : metadataIndexes) {
    auto content = ReadRecordContent(file, entry.offset, footer.summaryStart, Opcode::kMetadata);
    if (!content) return Damage{entry.offset, content.error().message};
    auto metadata = DecodeMetadata(content.value());
    if (!metadata) return Damage{entry.offset, "malformed Metadata record"};
    index.metadata.push_back(std::move(*metadata));
  }
  SortBlocks(index);
  return index;
}

}  // namespace ostrel::detail::mcap
