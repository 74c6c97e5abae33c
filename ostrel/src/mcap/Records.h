#pragma once

// The records of an MCAP file (format version 0), one struct each, with one function to
// encode a record whole (opcode, content length, content) and one to decode it from its
// content. Pure and byte-exact: the field order and types are the format's, integers are
// little-endian, and a decoder ignores bytes past the fields it knows (later versions of a
// record may add fields at its end). A decoder returns nullopt when a field runs past the
// content.
//
// Maps are std::map, so that a map is written in key order and two equal maps encode to the
// same bytes. Chunk and MessageView view the bytes they were made from; the other records
// own theirs.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::detail::mcap {

/// The 8 bytes at the start and at the end of every MCAP file: 0x89, "MCAP", the format
/// version '0', "\r\n".
inline constexpr std::string_view kMagic{"\x89MCAP0\r\n", 8};

/// Bytes before a record's content: the opcode (1) and the content length (uint64).
inline constexpr std::size_t kRecordPrefixBytes = 9;

enum class Opcode : std::uint8_t {
  kHeader = 0x01,
  kFooter = 0x02,
  kSchema = 0x03,
  kChannel = 0x04,
  kMessage = 0x05,
  kChunk = 0x06,
  kMessageIndex = 0x07,
  kChunkIndex = 0x08,
  kAttachment = 0x09,
  kAttachmentIndex = 0x0A,
  kStatistics = 0x0B,
  kMetadata = 0x0C,
  kMetadataIndex = 0x0D,
  kSummaryOffset = 0x0E,
  kDataEnd = 0x0F,
};

/// The record's name for messages ("Chunk"), or "opcode 0x42" for one the format does not
/// define.
std::string OpcodeName(std::uint8_t opcode);

/// The longest content of a record a reader holds whole outside a chunk (a Header, Schema,
/// Channel, Metadata, or a summary's index or Statistics), so that a length a damaged file
/// claims never drives an allocation far past what such records take. Larger ones are
/// refused; messages and chunks are read a piece at a time.
inline constexpr std::uint64_t kMaxHeldRecordBytes = std::uint64_t{16} << 20;

/// The line refusing a record held whole that claims `length` bytes of content, more than
/// kMaxHeldRecordBytes.
std::string TooLargeLine(std::uint8_t opcode, std::uint64_t length);

/// Nanoseconds since an epoch the writer chooses.
using Timestamp = std::uint64_t;
using StringMap = std::map<std::string, std::string>;

struct Header {
  std::string profile;
  std::string library;
  bool operator==(const Header&) const = default;
};

/// The Footer's content is always this long: two uint64 and a uint32.
inline constexpr std::size_t kFooterContentBytes = 20;

struct Footer {
  std::uint64_t summaryStart = 0;        // 0: no summary section
  std::uint64_t summaryOffsetStart = 0;  // 0: no summary offset section
  std::uint32_t summaryCrc = 0;          // 0: not computed
  bool operator==(const Footer&) const = default;
};

struct Schema {
  std::uint16_t id = 0;  // never 0
  std::string name;
  std::string encoding;
  std::string data;
  bool operator==(const Schema&) const = default;
};

struct Channel {
  std::uint16_t id = 0;
  std::uint16_t schemaId = 0;  // 0: no schema
  std::string topic;
  std::string messageEncoding;
  StringMap metadata;
  bool operator==(const Channel&) const = default;
};

struct MessageView {
  std::uint16_t channelId = 0;
  std::uint32_t sequence = 0;
  Timestamp logTime = 0;
  Timestamp publishTime = 0;
  std::string_view data;
  bool operator==(const MessageView&) const = default;
};

struct Message {
  std::uint16_t channelId = 0;
  std::uint32_t sequence = 0;
  Timestamp logTime = 0;
  Timestamp publishTime = 0;
  std::string data;
  bool operator==(const Message&) const = default;

  MessageView View() const { return {channelId, sequence, logTime, publishTime, data}; }
  /// A copy of `view` that owns its data.
  static Message Of(const MessageView& view) {
    return {view.channelId, view.sequence, view.logTime, view.publishTime, std::string{view.data}};
  }
};

struct Chunk {
  Timestamp messageStartTime = 0;
  Timestamp messageEndTime = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t uncompressedCrc = 0;  // 0: not computed
  std::string_view compression;       // "", "zstd" or "lz4"
  std::string_view records;           // as stored, compressed
  bool operator==(const Chunk&) const = default;
};

/// A Chunk record's fields before its records, with where the records lie in its content:
/// what a reader needs to stream the records rather than hold the record whole.
struct ChunkHead {
  Timestamp messageStartTime = 0;
  Timestamp messageEndTime = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint32_t uncompressedCrc = 0;  // 0: not computed
  std::string compression;
  /// The compressed records' length, and their offset from the start of the content.
  std::uint64_t recordsLength = 0;
  std::size_t recordsOffset = 0;
  bool operator==(const ChunkHead&) const = default;
};

/// The first bytes of a Chunk's content that always hold its head: the fixed fields and a
/// compression name of up to 200 bytes (the names are "", "zstd" and "lz4").
inline constexpr std::size_t kChunkHeadBytes = 8 + 8 + 8 + 4 + 4 + 200 + 8;

struct MessageIndexEntry {
  Timestamp logTime = 0;
  std::uint64_t offset = 0;  // from the start of the chunk's uncompressed records
  bool operator==(const MessageIndexEntry&) const = default;
};

struct MessageIndex {
  std::uint16_t channelId = 0;
  std::vector<MessageIndexEntry> records;
  bool operator==(const MessageIndex&) const = default;
};

struct ChunkIndex {
  Timestamp messageStartTime = 0;
  Timestamp messageEndTime = 0;
  std::uint64_t chunkStartOffset = 0;                          // from the start of the file
  std::uint64_t chunkLength = 0;                               // the whole Chunk record
  std::map<std::uint16_t, std::uint64_t> messageIndexOffsets;  // channel → its Message Index
  std::uint64_t messageIndexLength = 0;  // every Message Index record after the chunk
  std::string compression;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  bool operator==(const ChunkIndex&) const = default;
};

struct Attachment {
  Timestamp logTime = 0;
  Timestamp createTime = 0;
  std::string name;
  std::string mediaType;
  std::string data;
  std::uint32_t crc = 0;  // of every field before it; 0: not computed
  bool operator==(const Attachment&) const = default;
};

struct AttachmentIndex {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  Timestamp logTime = 0;
  Timestamp createTime = 0;
  std::uint64_t dataSize = 0;
  std::string name;
  std::string mediaType;
  bool operator==(const AttachmentIndex&) const = default;
};

struct Statistics {
  std::uint64_t messageCount = 0;
  std::uint16_t schemaCount = 0;
  std::uint32_t channelCount = 0;
  std::uint32_t attachmentCount = 0;
  std::uint32_t metadataCount = 0;
  std::uint32_t chunkCount = 0;
  Timestamp messageStartTime = 0;
  Timestamp messageEndTime = 0;
  std::map<std::uint16_t, std::uint64_t> channelMessageCounts;
  bool operator==(const Statistics&) const = default;
};

struct Metadata {
  std::string name;
  StringMap metadata;
  bool operator==(const Metadata&) const = default;
};

struct MetadataIndex {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string name;
  bool operator==(const MetadataIndex&) const = default;
};

struct SummaryOffset {
  std::uint8_t groupOpcode = 0;
  std::uint64_t groupStart = 0;
  std::uint64_t groupLength = 0;
  bool operator==(const SummaryOffset&) const = default;
};

struct DataEnd {
  std::uint32_t dataSectionCrc = 0;  // of every byte before this record; 0: not computed
  bool operator==(const DataEnd&) const = default;
};

/// Each appends the whole record to `out`.
void AppendRecord(std::string& out, const Header& r);
void AppendRecord(std::string& out, const Footer& r);
void AppendRecord(std::string& out, const Schema& r);
void AppendRecord(std::string& out, const Channel& r);
void AppendRecord(std::string& out, const MessageView& r);
void AppendRecord(std::string& out, const Message& r);
void AppendRecord(std::string& out, const Chunk& r);
void AppendRecord(std::string& out, const MessageIndex& r);
void AppendRecord(std::string& out, const ChunkIndex& r);
void AppendRecord(std::string& out, const Attachment& r);
void AppendRecord(std::string& out, const AttachmentIndex& r);
void AppendRecord(std::string& out, const Statistics& r);
void AppendRecord(std::string& out, const Metadata& r);
void AppendRecord(std::string& out, const MetadataIndex& r);
void AppendRecord(std::string& out, const SummaryOffset& r);
void AppendRecord(std::string& out, const DataEnd& r);

/// Each decodes a record from its content (the bytes after the opcode and length).
std::optional<Header> DecodeHeader(std::string_view content);
std::optional<Footer> DecodeFooter(std::string_view content);
std::optional<Schema> DecodeSchema(std::string_view content);
std::optional<Channel> DecodeChannel(std::string_view content);
/// Its data views `content`.
std::optional<MessageView> DecodeMessageView(std::string_view content);
std::optional<Message> DecodeMessage(std::string_view content);
/// Its compression and records view `content`.
std::optional<Chunk> DecodeChunk(std::string_view content);
/// A Chunk's head from the start of its content (at least kChunkHeadBytes of it, or all of
/// a shorter content); nullopt when a field runs past `start`. The records' length is not
/// checked against the content: the caller knows how long that is.
std::optional<ChunkHead> DecodeChunkHead(std::string_view start);
std::optional<MessageIndex> DecodeMessageIndex(std::string_view content);
std::optional<ChunkIndex> DecodeChunkIndex(std::string_view content);
std::optional<Attachment> DecodeAttachment(std::string_view content);
std::optional<AttachmentIndex> DecodeAttachmentIndex(std::string_view content);
std::optional<Statistics> DecodeStatistics(std::string_view content);
std::optional<Metadata> DecodeMetadata(std::string_view content);
std::optional<MetadataIndex> DecodeMetadataIndex(std::string_view content);
std::optional<SummaryOffset> DecodeSummaryOffset(std::string_view content);
std::optional<DataEnd> DecodeDataEnd(std::string_view content);

/// One record found in a buffer.
struct RecordView {
  std::uint8_t opcode = 0;
  std::string_view content;
  /// The record's whole length: prefix and content.
  std::size_t Size() const noexcept { return kRecordPrefixBytes + content.size(); }
};

/// The record that starts at `pos` in `bytes`; nullopt when `bytes` ends before it does.
std::optional<RecordView> RecordAt(std::string_view bytes, std::size_t pos);

/// The uint64 content length in a record's 9-byte prefix (`prefix` holds at least 9 bytes).
std::uint64_t ContentLength(std::string_view prefix);

}  // namespace ostrel::detail::mcap
