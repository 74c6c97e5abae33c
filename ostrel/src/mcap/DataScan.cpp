/*
 * Rebuilds a file's index by walking its records from the leading magic, without relying on the
 * summary. Run reads each record's opcode and length, then sends small framing and definition
 * records whole to Take, and messages, chunks and the rest to TakeRecord, which reads them in
 * parts. Both fill one FileIndex and a running total, while the data section's bytes go to a CRC
 * in file order. The first problem ends the walk and is noted as damage, with what was taken
 * before it kept; Finish then fills in the statistics and sorts the blocks.
 */
#include "mcap/DataScan.h"

#include <algorithm>
#include <string>

#include "mcap/ChunkUnpack.h"
#include "mcap/Compression.h"
#include "mcap/DataCrc.h"

namespace ostrel::detail::mcap {
namespace {

// Messages outside chunks are indexed in runs of about this many bytes, so that reading
// one back holds no more than that.
constexpr std::uint64_t kRunBytes = std::uint64_t{1} << 20;

// What the scan reads of a Message record outside a chunk to check it: the fields before
// its data, which it passes over.
constexpr std::uint64_t kMessageHeadBytes = 2 + 4 + 8 + 8;

// Whether the scan reads a record whole (definitions, metadata and the records that frame
// the file) rather than a piece at a time.
bool HeldWhole(std::uint8_t opcode) {
  // The list decides who handles a record: one named here must be dealt with by Run or Take, whose
  // default case stops the scan, and any other goes to TakeRecord, whose default case passes over
  // it.
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::kHeader:
    case Opcode::kFooter:
    case Opcode::kSchema:
    case Opcode::kChannel:
    case Opcode::kMetadata:
    case Opcode::kDataEnd:
      return true;
    default:
      return false;
  }
}

// What one chunk adds to the index, kept apart until the whole chunk has been read.
struct ChunkContents {
  std::vector<Schema> schemas;
  std::vector<Channel> channels;
  // Being ordered by channel id, this map also gives a block its sorted channel list.
  std::map<std::uint16_t, std::uint64_t> counts;
  // `start` and `end` mean something only once `messages` is above 0.
  Timestamp start = 0;
  Timestamp end = 0;
  std::uint64_t messages = 0;
};

class Scanner {
 public:
  explicit Scanner(const RandomAccessFile& file) : m_file{file}, m_window{file} {}

  // To be called once per Scanner, since it moves the index out.
  Result<FileIndex> Run();

 private:
  // Each returns a reason when the record cannot be taken. Those given the record's
  // opcode and length read what they need of it themselves, and add its bytes to the data
  // section's CRC; the others are given the record whole.
  std::optional<std::string> TakeRecord(std::uint64_t at, std::uint8_t opcode,
                                        std::uint64_t length);
  std::optional<std::string> Take(std::uint64_t at, const RecordView& record);
  std::optional<std::string> TakeChunk(std::uint64_t at, std::uint64_t length);
  std::optional<std::string> TakeLooseMessage(std::uint64_t at, std::uint64_t length);
  std::optional<std::string> PassOver(std::uint64_t at, std::uint64_t length);
  // The bytes of the data section so far, for its CRC.
  Status Crc(std::string_view bytes) {
    if (m_inData) m_dataCrc.Add(bytes);
    return {};
  }
  // Bytes of the data section the scan needs nothing of.
  Status CrcPassingOver(std::uint64_t offset, std::uint64_t length) {
    // After Data End nothing counts towards the CRC, so these bytes are not even noted for later
    // reading.
    if (!m_inData) return {};
    return m_dataCrc.PassOver(m_window, offset, length);
  }
  std::optional<std::string> TakeDefinition(const RecordView& record, ChunkContents* chunk);
  std::optional<std::string> CheckMessage(std::string_view content, const ChunkContents* chunk,
                                          MessageView& message) const;
  std::optional<std::string> CheckSchema(const Schema& schema, const ChunkContents* chunk) const;
  std::optional<std::string> CheckChannel(const Channel& channel, const ChunkContents* chunk) const;
  bool KnownChannel(std::uint16_t id, const ChunkContents* chunk) const;
  void Count(ChunkContents& into, const MessageView& message) const;
  // Damage is not an error of the scan: Run still returns the index, with the offset and the
  // reason in it.
  void Stop(std::uint64_t at, std::string reason) {
    m_index.damage = Damage{at, std::move(reason)};
  }
  void Finish();

  const RandomAccessFile& m_file;
  FileWindow m_window;
  Decompressor m_decompressor;
  std::string m_records;
  FileIndex m_index;
  // Only its counts, times and message total are used; definitions go to m_index.
  ChunkContents m_totals;  // every message taken so far
  DataCrc m_dataCrc;
  bool m_inData = true;  // before Data End
  bool m_runOpen = false;
};

// Looks for the id in the index first, then among the definitions of the chunk being read, which
// are not in the index yet. A repeat with the same content is accepted, so a later chunk may
// define schema 3 again; only a differing one is refused.
std::optional<std::string> Scanner::CheckSchema(const Schema& schema,
                                                const ChunkContents* chunk) const {
  if (schema.id == 0) return "a Schema record with id 0, which no schema may have";
  const auto same = [&](const Schema& other) { return other.id == schema.id; };
  const Schema* existing = nullptr;
  if (auto it = m_index.schemas.find(schema.id); it != m_index.schemas.end()) {
    existing = &it->second;
  } else if (chunk != nullptr) {
    auto it2 = std::find_if(chunk->schemas.begin(), chunk->schemas.end(), same);
    if (it2 != chunk->schemas.end()) existing = &*it2;
  }
  if (existing != nullptr && !(*existing == schema)) {
    return "a second, different Schema record with id " + std::to_string(schema.id);
  }
  return std::nullopt;
}

std::optional<std::string> Scanner::CheckChannel(const Channel& channel,
                                                 const ChunkContents* chunk) const {
  // Schema id 0 on a channel means that it has no schema, so there is nothing to look up.
  const bool schemaKnown =
      channel.schemaId == 0 || m_index.schemas.contains(channel.schemaId) ||
      (chunk != nullptr && std::any_of(chunk->schemas.begin(), chunk->schemas.end(),
                                       [&](const Schema& s) { return s.id == channel.schemaId; }));
  if (!schemaKnown) {
    return "channel " + std::to_string(channel.id) + " names schema " +
           std::to_string(channel.schemaId) + ", which no Schema record before it defines";
  }
  const Channel* existing = nullptr;
  if (auto it = m_index.channels.find(channel.id); it != m_index.channels.end()) {
    existing = &it->second;
  } else if (chunk != nullptr) {
    auto it2 = std::find_if(chunk->channels.begin(), chunk->channels.end(),
                            [&](const Channel& c) { return c.id == channel.id; });
    if (it2 != chunk->channels.end()) existing = &*it2;
  }
  if (existing != nullptr && !(*existing == channel)) {
    return "a second, different Channel record with id " + std::to_string(channel.id);
  }
  return std::nullopt;
}

bool Scanner::KnownChannel(std::uint16_t id, const ChunkContents* chunk) const {
  return m_index.channels.contains(id) ||
         (chunk != nullptr && std::any_of(chunk->channels.begin(), chunk->channels.end(),
                                          [&](const Channel& c) { return c.id == id; }));
}

void Scanner::Count(ChunkContents& into, const MessageView& message) const {
  // The first message sets both ends, because the initial 0 would otherwise stay as the start. Log
  // times 50, 30 and 70 give a start of 30 and an end of 70.
  into.start = into.messages == 0 ? message.logTime : std::min(into.start, message.logTime);
  into.end = into.messages == 0 ? message.logTime : std::max(into.end, message.logTime);
  ++into.messages;
  ++into.counts[message.channelId];
}

// Takes a Schema or a Channel record; whatever is not a Schema is decoded as a Channel, so callers
// must pass only these two. With `chunk` the definition is set aside there, and without it the
// definition goes straight into the index.
std::optional<std::string> Scanner::TakeDefinition(const RecordView& record, ChunkContents* chunk) {
  const std::string where = chunk != nullptr ? " inside the chunk" : "";
  if (record.opcode == static_cast<std::uint8_t>(Opcode::kSchema)) {
    auto schema = DecodeSchema(record.content);
    if (!schema) return "malformed Schema record" + where;
    if (auto problem = CheckSchema(*schema, chunk)) return problem;
    if (chunk != nullptr) {
      chunk->schemas.push_back(std::move(*schema));
    } else {
      m_index.schemas.try_emplace(schema->id, std::move(*schema));
    }
    return std::nullopt;
  }
  auto channel = DecodeChannel(record.content);
  if (!channel) return "malformed Channel record" + where;
  if (auto problem = CheckChannel(*channel, chunk)) return problem;
  if (chunk != nullptr) {
    chunk->channels.push_back(std::move(*channel));
  } else {
    m_index.channels.try_emplace(channel->id, std::move(*channel));
  }
  return std::nullopt;
}

// Fills `message` only on success. The channel must already be known, from the index or from
// earlier in the same chunk, so the order of records matters.
std::optional<std::string> Scanner::CheckMessage(std::string_view content,
                                                 const ChunkContents* chunk,
                                                 MessageView& message) const {
  const auto decoded = DecodeMessageView(content);
  if (!decoded)
    return chunk != nullptr ? "malformed Message record inside the chunk"
                            : "malformed Message record";
  if (!KnownChannel(decoded->channelId, chunk)) {
    return "a message on channel " + std::to_string(decoded->channelId) +
           ", which no Channel record before it defines";
  }
  message = *decoded;
  return std::nullopt;
}

// Works in two steps: it unpacks and checks the whole chunk into `contents`, then moves that into
// the index. Each early return comes before the second step, so a chunk that is bad halfway
// through adds no definitions, counts or block.
std::optional<std::string> Scanner::TakeChunk(std::uint64_t at, std::uint64_t length) {
  const std::uint64_t content = at + kRecordPrefixBytes;
  auto head = ReadChunkHead(m_window, content, length);
  if (!head) return head.error().message;
  // The record's bytes go to the CRC in the file's order: its head, its records as they
  // are read, the fields after them.
  auto headBytes = m_window.View(at, kRecordPrefixBytes + head->recordsOffset);
  if (!headBytes) return headBytes.error().message;
  (void)Crc(headBytes.value());
  const std::uint64_t recordsAt = content + head->recordsOffset;
  // Each compressed piece goes to the file's CRC and then to the decompressor, so one read of the
  // chunk serves both.
  const auto pieces = [&](const PieceSink& take) {
    return m_window.Stream(recordsAt, head->recordsLength, [&](std::string_view piece) {
      (void)Crc(piece);
      return take(piece);
    });
  };
  if (Status unpacked = UnpackChunk(m_decompressor, *head, pieces, m_records); !unpacked) {
    return unpacked.error().message;
  }
  const std::uint64_t tailAt = recordsAt + head->recordsLength;
  // ReadChunkHead has checked that the records end within the content, so this length cannot wrap;
  // it is 0 when nothing follows them.
  if (Status tail = m_window.Stream(tailAt, content + length - tailAt,
                                    [&](std::string_view piece) { return Crc(piece); });
      !tail) {
    return tail.error().message;
  }

  ChunkContents contents;
  // The step is the size of the record just read, prefix included, so `pos` lands on the next
  // record or exactly on the end.
  for (std::size_t pos = 0; pos < m_records.size();) {
    const auto inner = RecordAt(m_records, pos);
    if (!inner) return "a record inside the chunk runs past the chunk's end";
    switch (static_cast<Opcode>(inner->opcode)) {
      case Opcode::kSchema:
      case Opcode::kChannel:
        if (auto problem = TakeDefinition(*inner, &contents)) return problem;
        break;
      case Opcode::kMessage: {
        MessageView message;
        if (auto problem = CheckMessage(inner->content, &contents, message)) return problem;
        Count(contents, message);
        break;
      }
      default:
        return "the chunk holds a " + OpcodeName(inner->opcode) + " record, which chunks may not";
    }
    pos += inner->Size();
  }

  // A chunk may hold the same definition twice, or one that the index already has. try_emplace
  // keeps the first, and the checks above have made sure that the others are equal to it.
  for (Schema& schema : contents.schemas) m_index.schemas.try_emplace(schema.id, std::move(schema));
  for (Channel& channel : contents.channels) {
    m_index.channels.try_emplace(channel.id, std::move(channel));
  }
  // A chunk without messages is still counted and its definitions are kept, but it gets no block,
  // as there is nothing in it for a cursor to read.
  ++m_index.statistics.chunkCount;
  if (contents.messages == 0) return std::nullopt;
  DataBlock block;
  block.offset = at;
  block.length = kRecordPrefixBytes + length;
  // The times come from the messages themselves, not from what the chunk's head claims.
  block.start = contents.start;
  block.end = contents.end;
  for (const auto& [channel, count] : contents.counts) {
    block.channels.push_back(channel);
    m_totals.counts[channel] += count;
  }
  m_totals.start =
      m_totals.messages == 0 ? contents.start : std::min(m_totals.start, contents.start);
  m_totals.end = m_totals.messages == 0 ? contents.end : std::max(m_totals.end, contents.end);
  m_totals.messages += contents.messages;
  m_index.blocks.push_back(std::move(block));
  return std::nullopt;
}

// Reads just the start of the record, checks its channel and notes its time and place. The data
// goes to CrcPassingOver, which leaves a long stretch unread unless Data End asks for the CRC.
std::optional<std::string> Scanner::TakeLooseMessage(std::uint64_t at, std::uint64_t length) {
  // The fields before the data, which is read back only when a cursor wants it.
  const std::uint64_t headLength = std::min(length, kMessageHeadBytes);
  auto head = m_window.View(at, kRecordPrefixBytes + headLength);
  if (!head) return head.error().message;
  MessageView message;
  if (auto problem = CheckMessage(head.value().substr(kRecordPrefixBytes), nullptr, message)) {
    return problem;
  }
  (void)Crc(head.value());
  // For a content of 1,000 bytes the view covers 9 + 22 = 31 bytes, and the remaining 978 are
  // passed over from `at` + 31. The head's bytes are added to the CRC first, since it depends on
  // order.
  const std::uint64_t rest = kRecordPrefixBytes + headLength;
  if (Status data = CrcPassingOver(at + rest, length - headLength); !data) {
    return data.error().message;
  }
  const std::uint64_t size = kRecordPrefixBytes + length;
  DataBlock* run = m_runOpen ? &m_index.blocks.back() : nullptr;
  if (run == nullptr || at + size - run->offset > kRunBytes) {
    DataBlock block;
    block.chunk = false;
    block.offset = at;
    block.start = block.end = message.logTime;
    m_index.blocks.push_back(std::move(block));
    run = &m_index.blocks.back();
    m_runOpen = true;
  }
  run->length = at + size - run->offset;
  run->start = std::min(run->start, message.logTime);
  run->end = std::max(run->end, message.logTime);
  // Keeps the channel list sorted and free of duplicates: with 2 and 7 listed, a message on 5 goes
  // between them, and a second one on 5 changes nothing.
  if (!std::binary_search(run->channels.begin(), run->channels.end(), message.channelId)) {
    run->channels.insert(
        std::upper_bound(run->channels.begin(), run->channels.end(), message.channelId),
        message.channelId);
  }
  Count(m_totals, message);
  return std::nullopt;
}

std::optional<std::string> Scanner::PassOver(std::uint64_t at, std::uint64_t length) {
  if (Status passed = CrcPassingOver(at, kRecordPrefixBytes + length); !passed) {
    return passed.error().message;
  }
  return std::nullopt;
}

std::optional<std::string> Scanner::TakeRecord(std::uint64_t at, std::uint8_t opcode,
                                               std::uint64_t length) {
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::kMessage:
      if (!m_inData) return "a Message record after Data End";
      return TakeLooseMessage(at, length);
    case Opcode::kChunk:
      if (!m_inData) return "a Chunk record after Data End";
      return TakeChunk(at, length);
    case Opcode::kAttachment:
      // Attachments belong to the data section, so one met after Data End is passed over
      // uncounted.
      if (m_inData) ++m_index.statistics.attachmentCount;
      return PassOver(at, length);
    default:
      // Indexes, Statistics, Summary Offsets and records of later versions: a scan needs none.
      return PassOver(at, length);
  }
}

std::optional<std::string> Scanner::Take(std::uint64_t /*at*/, const RecordView& record) {
  switch (static_cast<Opcode>(record.opcode)) {
    case Opcode::kSchema:
    case Opcode::kChannel:
      return TakeDefinition(record, nullptr);
    case Opcode::kMetadata: {
      auto metadata = DecodeMetadata(record.content);
      if (!metadata) return "malformed Metadata record";
      // A Metadata record after Data End is still decoded, and so can still stop the scan, but it
      // is not kept.
      if (m_inData) m_index.metadata.push_back(std::move(*metadata));
      return std::nullopt;
    }
    case Opcode::kHeader:
      return "a second Header record";
    case Opcode::kDataEnd: {
      const auto end = DecodeDataEnd(record.content);
      if (!end) return "malformed Data End record";
      // As with chunks, 0 means that no CRC was stored. The check for it matters here because
      // Value may have to read long stretches put off until now.
      if (end->dataSectionCrc != 0) {
        auto crc = m_dataCrc.Value(m_window);
        if (!crc) return crc.error().message;
        if (end->dataSectionCrc != crc.value()) {
          return "the data section fails its CRC (stored " + std::to_string(end->dataSectionCrc) +
                 ", computed " + std::to_string(crc.value()) + ")";
        }
      }
      // Set before Run hands this record's bytes to Crc, which therefore ignores them: the data
      // section's CRC stops short of the Data End record.
      m_inData = false;
      return std::nullopt;
    }
    default:
      return "a " + OpcodeName(record.opcode) + " record where the scan reads records whole";
  }
}

// Fails only when the start of the file cannot be read or is not the MCAP magic. Trouble further
// on gives an index with its damage set.
Result<FileIndex> Scanner::Run() {
  const std::uint64_t size = m_file.size();
  const std::uint64_t magicLength = std::min<std::uint64_t>(size, kMagic.size());
  auto magic = m_window.View(0, magicLength);
  if (!magic) return magic.error();
  // A file shorter than the magic is compared with as much of it as there is, so one cut short
  // there is reported as damaged, while one with other bytes is refused.
  if (magic.value() != kMagic.substr(0, magicLength)) {
    return Error{m_file.path().string() + " is not an MCAP file: it does not start with the " +
                 "MCAP magic"};
  }
  if (size == 0) {
    Stop(0, "the file is empty");
    return std::move(m_index);
  }
  if (size < kMagic.size()) {
    Stop(0, "the file ends inside the leading magic");
    return std::move(m_index);
  }
  // In MCAP the data section's CRC starts at the first byte of the file, so the magic is part of
  // it.
  m_dataCrc.Add(magic.value());

  bool first = true;
  // `at` moves on only past a record that was taken, so when a record is refused the damage points
  // at its first byte.
  for (std::uint64_t at = kMagic.size();;) {
    if (at == size) {
      Stop(at, "the file ends here, without a Footer (its writer did not finish)");
      break;
    }
    if (size - at < kRecordPrefixBytes) {
      Stop(at, "the file ends inside a record's opcode and length (cut short)");
      break;
    }
    auto prefix = m_window.View(at, kRecordPrefixBytes);
    if (!prefix) {
      Stop(at, prefix.error().message);
      break;
    }
    const auto opcode = static_cast<std::uint8_t>(prefix.value()[0]);
    const std::uint64_t length = ContentLength(prefix.value());
    // Subtracting from the size avoids a sum that a huge length could wrap. In a file of 100
    // bytes, a record at 80 can have at most 100 - 80 - 9 = 11 bytes of content.
    if (length > size - at - kRecordPrefixBytes) {
      Stop(at, "the " + OpcodeName(opcode) + " record runs past the end of the file (cut short)");
      break;
    }
    if (!first && opcode == 0) {
      Stop(at, "a record with opcode 0, which is invalid");
      break;
    }
    // The first record skips this branch whatever its opcode, so that the Header check below sees
    // it.
    if (!first && !HeldWhole(opcode)) {
      // Messages, chunks and what a scan passes over: read a piece at a time.
      if (auto problem = TakeRecord(at, opcode, length)) {
        Stop(at, std::move(*problem));
        break;
      }
      at += kRecordPrefixBytes + length;
      continue;
    }
    // The limit holds only for records read whole; the branch above has already dealt with long
    // messages, chunks and attachments without it.
    if (length > kMaxHeldRecordBytes) {
      Stop(at, TooLargeLine(opcode, length));
      break;
    }
    auto bytes = m_window.View(at, kRecordPrefixBytes + length);
    if (!bytes) {
      Stop(at, bytes.error().message);
      break;
    }
    const RecordView record{opcode, bytes.value().substr(kRecordPrefixBytes)};
    if (first) {
      first = false;
      auto header = opcode == static_cast<std::uint8_t>(Opcode::kHeader)
                        ? DecodeHeader(record.content)
                        : std::nullopt;
      if (!header) {
        Stop(at, "the magic is not followed by a Header record");
        break;
      }
      m_index.header = std::move(*header);
    } else if (opcode == static_cast<std::uint8_t>(Opcode::kFooter)) {
      // The earlier length check keeps `end` within the file, so the subtraction from `size` below
      // cannot wrap.
      const std::uint64_t end = at + record.Size();
      if (!DecodeFooter(record.content)) {
        Stop(at, "malformed Footer record");
      } else if (size - end < kMagic.size()) {
        Stop(end, "the Footer is not followed by the closing magic (cut short)");
      } else if (auto tail = m_window.View(end, kMagic.size()); !tail || tail.value() != kMagic) {
        Stop(end, "the Footer is not followed by the closing magic");
      }
      // A Footer ends the walk whether or not it is well formed; if it and the closing magic are
      // right, no damage is set.
      break;
    } else if (auto problem = Take(at, record)) {
      Stop(at, std::move(*problem));
      break;
    }
    (void)Crc(bytes.value());
    at += record.Size();
  }
  // Runs after damage too, so the statistics describe what was taken up to that point.
  Finish();
  return std::move(m_index);
}

// Chunk and attachment counts were kept during the walk; the rest are set here. SortBlocks comes
// last, when no more blocks will be added.
void Scanner::Finish() {
  Statistics& s = m_index.statistics;
  s.messageCount = m_totals.messages;
  s.messageStartTime = m_totals.start;
  s.messageEndTime = m_totals.end;
  s.channelMessageCounts = m_totals.counts;
  // Fits in 16 bits: MCAP schema ids are 16 bits wide and id 0 is refused, which leaves at most
  // 65,535 of them.
  s.schemaCount = static_cast<std::uint16_t>(m_index.schemas.size());
  s.channelCount = static_cast<std::uint32_t>(m_index.channels.size());
  s.metadataCount = static_cast<std::uint32_t>(m_index.metadata.size());
  SortBlocks(m_index);
}

}  // namespace

Result<FileIndex> ScanFile(const RandomAccessFile& file) { return Scanner{file}.Run(); }

}  // namespace ostrel::detail::mcap
