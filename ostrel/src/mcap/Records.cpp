/*
 * Turns MCAP records into bytes and back. Each AppendRecord overload passes its fields to
 * AppendFramed, which puts the opcode and the content length in front; RecordAt finds such a frame
 * in a buffer, and the Decode functions take its content without that prefix. An encoder and its
 * decoder must name the same fields in the same order and widths, since nothing in the bytes
 * identifies a field. Decoders report content that is too short as nullopt and do not judge the
 * values they read.
 */
#include "mcap/Records.h"

#include <cstdio>

#include "mcap/LittleEndian.h"

namespace ostrel::detail::mcap {
namespace {

// Writes opcode, content length and the content that `fill` writes.
template <typename Fill>
void AppendFramed(std::string& out, Opcode opcode, Fill&& fill) {
  // The length is known only after `fill` has run, so its place is marked first and completed by
  // EndLength64. `fill` must therefore write nothing but the content.
  ByteWriter w{out};
  w.U8(static_cast<std::uint8_t>(opcode));
  const std::size_t begin = w.BeginLength64();
  fill(w);
  w.EndLength64(begin);
}

// The length in front counts bytes, not pairs. The single pair "a" to "b" takes two strings of 4 +
// 1 bytes, so the length is 10.
void WriteStringMap(ByteWriter& w, const StringMap& map) {
  const std::size_t begin = w.BeginLength32();
  for (const auto& [key, value] : map) {
    w.String(key);
    w.String(value);
  }
  w.EndLength32(begin);
}

// Every entry takes 2 + 8 bytes, so three channels give a length of 30.
void WriteIdCountMap(ByteWriter& w, const std::map<std::uint16_t, std::uint64_t>& map) {
  const std::size_t begin = w.BeginLength32();
  for (const auto& [key, value] : map) {
    w.U16(key);
    w.U64(value);
  }
  w.EndLength32(begin);
}

// The map's bytes are read whole first (their uint32 length), then split into pairs; a map
// whose last pair runs past its length is malformed.
std::optional<StringMap> ReadStringMap(ByteReader& r) {
  // A map has the shape of a string, a uint32 length and that many bytes. Its own reader keeps a
  // bad pair from running into the fields that follow the map.
  ByteReader pairs{r.String()};
  StringMap map;
  while (r.ok() && !pairs.AtEnd()) {
    const std::string_view key = pairs.String();
    const std::string_view value = pairs.String();
    // Checked before the insert, so half a pair is never stored.
    if (!pairs.ok()) return std::nullopt;
    // When a key comes twice, the later value wins.
    map.insert_or_assign(std::string{key}, std::string{value});
  }
  if (!r.ok()) return std::nullopt;
  return map;
}

// Entries are 10 bytes each: a length of 25 gives two entries, then fails on the third and yields
// nullopt. An empty map is valid.
std::optional<std::map<std::uint16_t, std::uint64_t>> ReadIdCountMap(ByteReader& r) {
  ByteReader pairs{r.String()};
  std::map<std::uint16_t, std::uint64_t> map;
  while (r.ok() && !pairs.AtEnd()) {
    const std::uint16_t key = pairs.U16();
    const std::uint64_t value = pairs.U64();
    if (!pairs.ok()) return std::nullopt;
    map.insert_or_assign(key, value);
  }
  if (!r.ok()) return std::nullopt;
  return map;
}

// Lets a decoder read all its fields in a row and check once at the end, which counts on ok()
// staying false after a short read. Pass the value with std::move: for an lvalue, T would be a
// reference, which std::optional cannot hold.
template <typename T>
std::optional<T> IfRead(const ByteReader& r, T&& value) {
  if (!r.ok()) return std::nullopt;
  return std::optional<T>{std::forward<T>(value)};
}

}  // namespace

std::string OpcodeName(std::uint8_t opcode) {
  static constexpr std::string_view kNames[] = {"",           "Header",           "Footer",
                                                "Schema",     "Channel",          "Message",
                                                "Chunk",      "Message Index",    "Chunk Index",
                                                "Attachment", "Attachment Index", "Statistics",
                                                "Metadata",   "Metadata Index",   "Summary Offset",
                                                "Data End"};
  // The table is indexed by the opcode itself, with an empty entry at 0, so 1 to 15 have names.
  // Others are shown in hex, 128 as "opcode 0x80", which takes 12 of the 16 bytes with its
  // terminator.
  if (opcode >= 1 && opcode < std::size(kNames)) return std::string{kNames[opcode]};
  char text[16];
  std::snprintf(text, sizeof text, "opcode 0x%02X", opcode);
  return text;
}

// Only words the refusal; the comparison with the limit is up to the caller.
std::string TooLargeLine(std::uint8_t opcode, std::uint64_t length) {
  return "the " + OpcodeName(opcode) + " record claims " + std::to_string(length) +
         " bytes, more than the " + std::to_string(kMaxHeldRecordBytes) +
         " this reader holds for one";
}

void AppendRecord(std::string& out, const Header& r) {
  AppendFramed(out, Opcode::kHeader, [&](ByteWriter& w) {
    w.String(r.profile);
    w.String(r.library);
  });
}

void AppendRecord(std::string& out, const Footer& r) {
  AppendFramed(out, Opcode::kFooter, [&](ByteWriter& w) {
    w.U64(r.summaryStart);
    w.U64(r.summaryOffsetStart);
    w.U32(r.summaryCrc);
  });
}

void AppendRecord(std::string& out, const Schema& r) {
  AppendFramed(out, Opcode::kSchema, [&](ByteWriter& w) {
    w.U16(r.id);
    w.String(r.name);
    w.String(r.encoding);
    w.String(r.data);
  });
}

void AppendRecord(std::string& out, const Channel& r) {
  AppendFramed(out, Opcode::kChannel, [&](ByteWriter& w) {
    w.U16(r.id);
    w.U16(r.schemaId);
    w.String(r.topic);
    w.String(r.messageEncoding);
    WriteStringMap(w, r.metadata);
  });
}

void AppendRecord(std::string& out, const MessageView& r) {
  AppendFramed(out, Opcode::kMessage, [&](ByteWriter& w) {
    w.U16(r.channelId);
    w.U32(r.sequence);
    w.U64(r.logTime);
    w.U64(r.publishTime);
    // The payload has no length of its own and runs to the end of the record, so it must stay the
    // last field. The fields before it take 2 + 4 + 8 + 8 = 22 bytes, so a payload of 100 makes a
    // content length of 122.
    w.Raw(r.data);
  });
}

// Goes through the view, so both forms of a message give the same bytes.
void AppendRecord(std::string& out, const Message& r) { AppendRecord(out, r.View()); }

// Nothing is compressed or computed here: sizes, CRC and compression name are written as given and
// must already fit `records`.
void AppendRecord(std::string& out, const Chunk& r) {
  AppendFramed(out, Opcode::kChunk, [&](ByteWriter& w) {
    w.U64(r.messageStartTime);
    w.U64(r.messageEndTime);
    w.U64(r.uncompressedSize);
    w.U32(r.uncompressedCrc);
    w.String(r.compression);
    w.Bytes64(r.records);
  });
}

void AppendRecord(std::string& out, const MessageIndex& r) {
  AppendFramed(out, Opcode::kMessageIndex, [&](ByteWriter& w) {
    w.U16(r.channelId);
    // The length covers the entries in bytes, 16 for each: three entries give 48.
    const std::size_t begin = w.BeginLength32();
    for (const MessageIndexEntry& e : r.records) {
      w.U64(e.logTime);
      w.U64(e.offset);
    }
    w.EndLength32(begin);
  });
}

void AppendRecord(std::string& out, const ChunkIndex& r) {
  AppendFramed(out, Opcode::kChunkIndex, [&](ByteWriter& w) {
    w.U64(r.messageStartTime);
    w.U64(r.messageEndTime);
    w.U64(r.chunkStartOffset);
    w.U64(r.chunkLength);
    WriteIdCountMap(w, r.messageIndexOffsets);
    w.U64(r.messageIndexLength);
    w.String(r.compression);
    w.U64(r.compressedSize);
    w.U64(r.uncompressedSize);
  });
}

void AppendRecord(std::string& out, const Attachment& r) {
  AppendFramed(out, Opcode::kAttachment, [&](ByteWriter& w) {
    w.U64(r.logTime);
    w.U64(r.createTime);
    w.String(r.name);
    w.String(r.mediaType);
    w.Bytes64(r.data);
    // Written as given; the caller computes it beforehand.
    w.U32(r.crc);
  });
}

void AppendRecord(std::string& out, const AttachmentIndex& r) {
  AppendFramed(out, Opcode::kAttachmentIndex, [&](ByteWriter& w) {
    w.U64(r.offset);
    w.U64(r.length);
    w.U64(r.logTime);
    w.U64(r.createTime);
    w.U64(r.dataSize);
    w.String(r.name);
    w.String(r.mediaType);
  });
}

void AppendRecord(std::string& out, const Statistics& r) {
  AppendFramed(out, Opcode::kStatistics, [&](ByteWriter& w) {
    w.U64(r.messageCount);
    w.U16(r.schemaCount);
    w.U32(r.channelCount);
    w.U32(r.attachmentCount);
    w.U32(r.metadataCount);
    w.U32(r.chunkCount);
    w.U64(r.messageStartTime);
    w.U64(r.messageEndTime);
    WriteIdCountMap(w, r.channelMessageCounts);
  });
}

void AppendRecord(std::string& out, const Metadata& r) {
  AppendFramed(out, Opcode::kMetadata, [&](ByteWriter& w) {
    w.String(r.name);
    WriteStringMap(w, r.metadata);
  });
}

void AppendRecord(std::string& out, const MetadataIndex& r) {
  AppendFramed(out, Opcode::kMetadataIndex, [&](ByteWriter& w) {
    w.U64(r.offset);
    w.U64(r.length);
    w.String(r.name);
  });
}

void AppendRecord(std::string& out, const SummaryOffset& r) {
  AppendFramed(out, Opcode::kSummaryOffset, [&](ByteWriter& w) {
    w.U8(r.groupOpcode);
    w.U64(r.groupStart);
    w.U64(r.groupLength);
  });
}

void AppendRecord(std::string& out, const DataEnd& r) {
  AppendFramed(out, Opcode::kDataEnd, [&](ByteWriter& w) { w.U32(r.dataSectionCrc); });
}

// Bytes after the last field are not looked at, so content with something appended still decodes.
// The other decoders built from fixed fields and strings behave the same way, except for a
// message, whose payload takes all that is left.
std::optional<Header> DecodeHeader(std::string_view content) {
  ByteReader r{content};
  Header h;
  h.profile = r.String();
  h.library = r.String();
  return IfRead(r, std::move(h));
}

std::optional<Footer> DecodeFooter(std::string_view content) {
  ByteReader r{content};
  Footer f;
  f.summaryStart = r.U64();
  f.summaryOffsetStart = r.U64();
  f.summaryCrc = r.U32();
  return IfRead(r, std::move(f));
}

std::optional<Schema> DecodeSchema(std::string_view content) {
  ByteReader r{content};
  Schema s;
  s.id = r.U16();
  s.name = r.String();
  s.encoding = r.String();
  s.data = r.String();
  return IfRead(r, std::move(s));
}

std::optional<Channel> DecodeChannel(std::string_view content) {
  ByteReader r{content};
  Channel c;
  c.id = r.U16();
  c.schemaId = r.U16();
  c.topic = r.String();
  c.messageEncoding = r.String();
  // As the last field, the map also answers for those before it: ReadStringMap returns nullopt
  // when `r` has failed, so no IfRead is needed.
  auto metadata = ReadStringMap(r);
  if (!metadata) return std::nullopt;
  c.metadata = std::move(*metadata);
  return c;
}

std::optional<MessageView> DecodeMessageView(std::string_view content) {
  ByteReader r{content};
  MessageView m;
  m.channelId = r.U16();
  m.sequence = r.U32();
  m.logTime = r.U64();
  m.publishTime = r.U64();
  // Content of exactly 22 bytes is a valid message with an empty payload.
  m.data = r.Rest();
  return IfRead(r, std::move(m));
}

std::optional<Message> DecodeMessage(std::string_view content) {
  const auto view = DecodeMessageView(content);
  if (!view) return std::nullopt;
  return Message::Of(*view);
}

std::optional<Chunk> DecodeChunk(std::string_view content) {
  ByteReader r{content};
  Chunk c;
  c.messageStartTime = r.U64();
  c.messageEndTime = r.U64();
  c.uncompressedSize = r.U64();
  c.uncompressedCrc = r.U32();
  c.compression = r.String();
  c.records = r.Bytes64();
  return IfRead(r, std::move(c));
}

// Needs only the beginning of a chunk's content, up to and including the length of its records, so
// a large chunk can be examined without holding it. The length is passed on as claimed and not
// compared with `start`.
std::optional<ChunkHead> DecodeChunkHead(std::string_view start) {
  ByteReader r{start};
  ChunkHead h;
  h.messageStartTime = r.U64();
  h.messageEndTime = r.U64();
  h.uncompressedSize = r.U64();
  h.uncompressedCrc = r.U32();
  h.compression = std::string{r.String()};
  h.recordsLength = r.U64();
  if (!r.ok()) return std::nullopt;
  // What was consumed is the total less the rest. With compression "lz4" that is 28 bytes of fixed
  // fields, 4 + 3 for the string and 8 for the length, so the records begin at 43 within the
  // content.
  h.recordsOffset = start.size() - r.Rest().size();
  return h;
}

std::optional<MessageIndex> DecodeMessageIndex(std::string_view content) {
  ByteReader r{content};
  MessageIndex index;
  index.channelId = r.U16();
  ByteReader entries{r.String()};
  // The loop below checks only `entries`, so a failure of the outer reader has to be caught here.
  if (!r.ok()) return std::nullopt;
  while (!entries.AtEnd()) {
    MessageIndexEntry e;
    e.logTime = entries.U64();
    e.offset = entries.U64();
    if (!entries.ok()) return std::nullopt;
    index.records.push_back(e);
  }
  return index;
}

std::optional<ChunkIndex> DecodeChunkIndex(std::string_view content) {
  ByteReader r{content};
  ChunkIndex c;
  c.messageStartTime = r.U64();
  c.messageEndTime = r.U64();
  c.chunkStartOffset = r.U64();
  c.chunkLength = r.U64();
  // The map sits between fixed fields: a failure up to here ends the decoding, and IfRead covers
  // the fields after it.
  auto offsets = ReadIdCountMap(r);
  if (!offsets) return std::nullopt;
  c.messageIndexOffsets = std::move(*offsets);
  c.messageIndexLength = r.U64();
  c.compression = r.String();
  c.compressedSize = r.U64();
  c.uncompressedSize = r.U64();
  return IfRead(r, std::move(c));
}

std::optional<Attachment> DecodeAttachment(std::string_view content) {
  ByteReader r{content};
  Attachment a;
  a.logTime = r.U64();
  a.createTime = r.U64();
  a.name = r.String();
  a.mediaType = r.String();
  a.data = r.Bytes64();
  // Only read here; comparing it with the data is left to the caller.
  a.crc = r.U32();
  return IfRead(r, std::move(a));
}

std::optional<AttachmentIndex> DecodeAttachmentIndex(std::string_view content) {
  ByteReader r{content};
  AttachmentIndex a;
  a.offset = r.U64();
  a.length = r.U64();
  a.logTime = r.U64();
  a.createTime = r.U64();
  a.dataSize = r.U64();
  a.name = r.String();
  a.mediaType = r.String();
  return IfRead(r, std::move(a));
}

std::optional<Statistics> DecodeStatistics(std::string_view content) {
  ByteReader r{content};
  Statistics s;
  s.messageCount = r.U64();
  s.schemaCount = r.U16();
  s.channelCount = r.U32();
  s.attachmentCount = r.U32();
  s.metadataCount = r.U32();
  s.chunkCount = r.U32();
  s.messageStartTime = r.U64();
  s.messageEndTime = r.U64();
  // The last field again, so its nullopt covers the fixed fields above as well.
  auto counts = ReadIdCountMap(r);
  if (!counts) return std::nullopt;
  s.channelMessageCounts = std::move(*counts);
  return s;
}

std::optional<Metadata> DecodeMetadata(std::string_view content) {
  ByteReader r{content};
  Metadata m;
  m.name = r.String();
  auto map = ReadStringMap(r);
  if (!map) return std::nullopt;
  m.metadata = std::move(*map);
  return m;
}

std::optional<MetadataIndex> DecodeMetadataIndex(std::string_view content) {
  ByteReader r{content};
  MetadataIndex m;
  m.offset = r.U64();
  m.length = r.U64();
  m.name = r.String();
  return IfRead(r, std::move(m));
}

std::optional<SummaryOffset> DecodeSummaryOffset(std::string_view content) {
  ByteReader r{content};
  SummaryOffset s;
  s.groupOpcode = r.U8();
  s.groupStart = r.U64();
  s.groupLength = r.U64();
  return IfRead(r, std::move(s));
}

std::optional<DataEnd> DecodeDataEnd(std::string_view content) {
  ByteReader r{content};
  DataEnd d;
  d.dataSectionCrc = r.U32();
  return IfRead(r, std::move(d));
}

// Skips the opcode byte and reads the 8 length bytes after it. `prefix` must hold all nine, as a
// failed read is not reported; RecordAt checks that before calling.
std::uint64_t ContentLength(std::string_view prefix) {
  ByteReader r{prefix.substr(1, 8)};
  return r.U64();
}

// Gives nullopt both at the exact end of `bytes` and for a record that is cut off; a caller can
// tell them apart by comparing `pos` with the size. The next record starts after the prefix and
// `length` bytes.
std::optional<RecordView> RecordAt(std::string_view bytes, std::size_t pos) {
  // The first test keeps the subtraction in the second from wrapping.
  if (pos > bytes.size() || bytes.size() - pos < kRecordPrefixBytes) return std::nullopt;
  const std::uint64_t length = ContentLength(bytes.substr(pos));
  const std::size_t left = bytes.size() - pos - kRecordPrefixBytes;
  // The claimed length is compared with what is left, not added to `pos`, where a huge value could
  // overflow. In 50 bytes with `pos` 20, 21 are left after the prefix: a length of 21 fits and 22
  // does not.
  if (length > left) return std::nullopt;
  return RecordView{static_cast<std::uint8_t>(bytes[pos]),
                    bytes.substr(pos + kRecordPrefixBytes, static_cast<std::size_t>(length))};
}

}  // namespace ostrel::detail::mcap
