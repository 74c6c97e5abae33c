/*
 * Collects messages in an open chunk in memory and appends it to the part file when the policy,
 * Poll, FlushChunk or Close asks for it. Bytes reach the file through Append, which also feeds the
 * data CRC and makes a write failure permanent. Chunk and metadata indexes and the statistics
 * gather in memory as records are written, and Close turns them into the summary. Schemas and
 * channels must be registered before use; their ids are their vector positions plus one.
 */
#include "mcap/McapWriter.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ostrel::detail::mcap {
namespace {

// Ids are 16-bit and start at 1, since schema id 0 means none. With at most 65535 entries, size()
// + 1 can't wrap to 0.
constexpr std::size_t kMaxIds = std::numeric_limits<std::uint16_t>::max();

// Appends one summary group: the records `append` writes, and its Summary Offset when it
// holds any.
template <typename AppendGroup>
void AddGroup(std::string& summary, std::string& offsets, std::uint64_t summaryStart, Opcode opcode,
              AppendGroup&& append) {
  // Offsets are absolute in the file. With summaryStart 1000, a group that grows `summary` from
  // 200 to 350 bytes gets offset 1200 and length 150.
  const std::size_t begin = summary.size();
  append(summary);
  if (summary.size() == begin) return;
  AppendRecord(offsets, SummaryOffset{static_cast<std::uint8_t>(opcode), summaryStart + begin,
                                      summary.size() - begin});
}

}  // namespace

Result<McapWriter> McapWriter::Open(const std::filesystem::path& path, WriterOptions options) {
  auto file = PartFile::Create(path, options.overwrite);
  if (!file) return file.error();
  McapWriter writer{std::move(file.value()), std::move(options)};
  std::string start{kMagic};
  AppendRecord(start, Header{writer.m_options.profile, writer.m_options.library});
  // Goes through Append so that the data CRC covers the magic and Header too. A failure here finds
  // no chunk index, so the part file is discarded.
  if (Status written = writer.Append(start); !written) return written.error();
  return writer;
}

void McapWriter::Discard() noexcept {
  m_file.Discard();
  m_closed = true;
}

McapWriter::McapWriter(PartFile file, WriterOptions options)
    : m_file{std::move(file)},
      m_options{std::move(options)},
      m_compressor{m_options.zstdLevel},
      m_policy{m_options.chunk} {}

McapWriter::McapWriter(McapWriter&&) noexcept = default;
McapWriter& McapWriter::operator=(McapWriter&&) noexcept = default;
McapWriter::~McapWriter() = default;

Status McapWriter::Usable() const {
  // The stored failure is tested first, so later calls repeat the original cause even once the
  // writer is closed.
  if (m_failure) return *m_failure;
  if (m_closed) return Error{"the writer of " + m_file.finalPath().string() + " is closed"};
  return {};
}

Status McapWriter::Fail(Error error) {
  m_failure = error;
  return error;
}

Status McapWriter::Append(std::string_view bytes) {
  if (Status written = m_file.Append(bytes); !written) {
    // A part file without a chunk holds no message to keep, and would stand in the way of
    // the next writer of the name (a recording that cannot begin on a full disk).
    if (m_chunkIndexes.empty()) {
      m_file.Discard();
      return Fail(
          Error{written.error().message + "; nothing was recorded in it yet, so it is removed"});
    }
    return Fail(Error{written.error().message + "; it keeps what was written before"});
  }
  // Updated only after the write succeeds, so the CRC covers just what the file took.
  m_dataCrc.Update(bytes);
  return {};
}

// Only registers the schema: Write puts it in a chunk when a message first needs it, and Summary
// lists it even if none does.
Result<std::uint16_t> McapWriter::AddSchema(std::string_view name, std::string_view encoding,
                                            std::string_view data) {
  if (Status usable = Usable(); !usable) return usable.error();
  if (m_schemas.size() >= kMaxIds) return Error{"a file holds at most 65535 schemas"};
  const auto id = static_cast<std::uint16_t>(m_schemas.size() + 1);
  m_schemas.push_back({id, std::string{name}, std::string{encoding}, std::string{data}});
  m_schemaWritten.push_back(false);
  return id;
}

Result<std::uint16_t> McapWriter::AddChannel(std::uint16_t schemaId, std::string_view topic,
                                             std::string_view messageEncoding, StringMap metadata) {
  if (Status usable = Usable(); !usable) return usable.error();
  // Id 0 passes as "no schema". An id equal to size() is valid, because ids are one more than the
  // index.
  if (schemaId > m_schemas.size()) {
    return Error{"channel " + std::string{topic} + " names schema " + std::to_string(schemaId) +
                 ", which was not added"};
  }
  if (m_channels.size() >= kMaxIds) return Error{"a file holds at most 65535 channels"};
  const auto id = static_cast<std::uint16_t>(m_channels.size() + 1);
  m_channels.push_back(
      {id, schemaId, std::string{topic}, std::string{messageEncoding}, std::move(metadata)});
  m_channelWritten.push_back(false);
  return id;
}

Status McapWriter::Write(const MessageView& message, std::uint64_t nowNs) {
  if (Status usable = Usable(); !usable) return usable;
  if (message.channelId == 0 || message.channelId > m_channels.size()) {
    return Error{"message on channel " + std::to_string(message.channelId) +
                 ", which was not added"};
  }
  const std::size_t channel = message.channelId - 1u;
  // Definitions go into the chunk ahead of the message, schema before channel, so that a reader
  // going from the start knows both by then. The flags are set when the record joins the open
  // chunk, before it is on disk; that holds because a failed flush stops all further writes.
  if (!m_channelWritten[channel]) {
    const std::uint16_t schemaId = m_channels[channel].schemaId;
    if (schemaId != 0 && !m_schemaWritten[schemaId - 1u]) {
      m_chunk.Add(m_schemas[schemaId - 1u]);
      m_schemaWritten[schemaId - 1u] = true;
    }
    m_chunk.Add(m_channels[channel]);
    m_channelWritten[channel] = true;
  }
  m_chunk.Add(message);

  Statistics& s = m_statistics;
  // The first message sets both ends, since a minimum against the initial 0 would stay 0. Log
  // times 50, 20, 90 give start 20 and end 90. The count must be raised after both tests.
  s.messageStartTime =
      s.messageCount == 0 ? message.logTime : std::min(s.messageStartTime, message.logTime);
  s.messageEndTime =
      s.messageCount == 0 ? message.logTime : std::max(s.messageEndTime, message.logTime);
  ++s.messageCount;
  ++s.channelMessageCounts[message.channelId];

  // The message is already counted here, so when this flush fails MessageCount includes it and
  // MessagesInFile doesn't.
  if (m_policy.OnMessage(nowNs, m_chunk.Bytes())) return FlushChunk();
  return {};
}

Status McapWriter::WriteMetadata(const Metadata& metadata) {
  if (Status usable = Usable(); !usable) return usable;
  m_buffer.clear();
  AppendRecord(m_buffer, metadata);
  // Read before Append, while the file's size is still the offset where this record will begin.
  // The record lands ahead of the open chunk, whose messages are still in memory.
  const std::uint64_t offset = m_file.Size();
  if (Status written = Append(m_buffer); !written) return written;
  m_metadataIndexes.push_back({offset, m_buffer.size(), metadata.name});
  ++m_statistics.metadataCount;
  return {};
}

Status McapWriter::Poll(std::uint64_t nowNs) {
  // When nothing is due, a failed or closed writer still reports its error instead of success.
  if (!m_policy.Due(nowNs)) return Usable();
  return FlushChunk();
}

Status McapWriter::FlushChunk() {
  if (Status usable = Usable(); !usable) return usable;
  if (!m_chunk.HasMessages()) return {};
  // Read before Finish, as the same builder goes on to collect the next chunk.
  const std::uint64_t messages = m_chunk.MessageCount();
  m_buffer.clear();
  // Finish is given the current file size as the chunk's offset, so nothing else may be appended
  // between this call and the Append below.
  auto index = m_chunk.Finish(m_compressor, m_options.compression, m_file.Size(), m_buffer);
  if (!index) return Fail(index.error());
  if (Status written = Append(m_buffer); !written) return written;
  // Counts and index change only once the chunk is written, so the summary never points to a chunk
  // the file refused. Append also relies on this list to tell whether the part file holds a chunk.
  m_messagesInFile += messages;
  m_chunkIndexes.push_back(std::move(index.value()));
  ++m_statistics.chunkCount;
  m_policy.OnClosed();
  return {};
}

// `summaryStart` must be the offset at which the returned bytes will be appended, because the
// group offsets and the Footer are computed from it.
std::string McapWriter::Summary(std::uint64_t summaryStart) const {
  std::string summary;
  std::string offsets;
  AddGroup(summary, offsets, summaryStart, Opcode::kSchema, [&](std::string& out) {
    for (const Schema& schema : m_schemas) AppendRecord(out, schema);
  });
  AddGroup(summary, offsets, summaryStart, Opcode::kChannel, [&](std::string& out) {
    for (const Channel& channel : m_channels) AppendRecord(out, channel);
  });
  AddGroup(summary, offsets, summaryStart, Opcode::kChunkIndex, [&](std::string& out) {
    for (const ChunkIndex& index : m_chunkIndexes) AppendRecord(out, index);
  });
  AddGroup(summary, offsets, summaryStart, Opcode::kMetadataIndex, [&](std::string& out) {
    for (const MetadataIndex& index : m_metadataIndexes) AppendRecord(out, index);
  });
  AddGroup(summary, offsets, summaryStart, Opcode::kStatistics, [&](std::string& out) {
    // Works on a copy, since this method is const and the schema and channel counts are known only
    // from the vectors.
    Statistics statistics = m_statistics;
    statistics.schemaCount = static_cast<std::uint16_t>(m_schemas.size());
    statistics.channelCount = static_cast<std::uint32_t>(m_channels.size());
    AppendRecord(out, statistics);
  });

  // The Footer's CRC covers the summary and summary offset sections and the Footer up to
  // the CRC field itself.
  Footer footer{summaryStart, summaryStart + summary.size(), 0};
  // The Footer had to be built before this line, while summary.size() still marked the end of the
  // groups. With summaryStart 1000 and 400 bytes of groups, the offset section starts at 1400.
  summary += offsets;
  std::string footerBytes;
  // The Footer is encoded twice: here with a zero CRC to get the bytes to checksum, less the
  // 4-byte CRC field at its end, and again below with the real value.
  AppendRecord(footerBytes, footer);
  Crc32 crc;
  crc.Update(summary);
  crc.Update(std::string_view{footerBytes}.substr(0, footerBytes.size() - 4));
  footer.summaryCrc = crc.Value();
  AppendRecord(summary, footer);
  summary += kMagic;
  return summary;
}

Status McapWriter::Close() {
  if (Status flushed = FlushChunk(); !flushed) return flushed;
  m_buffer.clear();
  // The CRC value is taken before this record is appended, so it covers everything up to Data End
  // but not Data End itself.
  AppendRecord(m_buffer, DataEnd{m_dataCrc.Value()});
  if (Status written = Append(m_buffer); !written) return written;
  // Size() is read after Data End is in the file, which makes it the summary's true start.
  if (Status written = Append(Summary(m_file.Size())); !written) return written;
  // Set before Commit, so the writer accepts nothing more whether or not the commit succeeds. If
  // it fails, Usable returns that error rather than "is closed".
  m_closed = true;
  if (Status committed = m_file.Commit(); !committed) return Fail(committed.error());
  return {};
}

}  // namespace ostrel::detail::mcap
