#pragma once

// Writes an MCAP file that survives a crash at any instant. The file is NAME.part until
// Close; its layout:
//
//   Magic Header
//   Metadata...                        (each written when given, outside the chunks)
//   Chunk [Schema, Channel the first time they are needed, Message...] Message Index per channel
//   ...
//   Data End (with the data section's CRC)
//   Schema... Channel... Chunk Index... Metadata Index... Statistics     (the summary)
//   Summary Offset per group, Footer, Magic
//
// A chunk is written with one write(2) as soon as it is closed, and it is closed at 1 MiB of
// records or when its first message is 1 s old (ChunkPolicy, on the caller's clock), so a
// process killed at any instant leaves a part file that a stream reader reads up to the last
// chunk written, losing at most the last second. Each chunk holds the Schemas and Channels its
// messages are the first to need, so that reader finds them there. Close writes the summary,
// syncs, renames NAME.part to NAME and syncs the folder.
//
// Every call returns its failure as a value with one line naming the cause. After an I/O
// failure the writer stays failed (every later call returns the same error) and never
// renames the part file, which keeps what was written; a part file that holds no chunk yet
// is removed instead, since it has no message to keep and would stand in the way of the
// next writer of NAME. A writer destroyed without Close leaves NAME.part as it is (less its
// open chunk).
//
// Not thread-safe: one thread (a recorder's writer thread) makes every call.
//
// Example:
//   auto writer = McapWriter::Open("run.mcap", {});
//   if (!writer) { report(writer.error().message); return; }
//   auto schema = writer->AddSchema("PWM", "jsonschema", R"({"type":"object",...})");
//   auto channel = writer->AddChannel(schema.value(), "/sim/PWM/PWM0", "json");
//   writer->Write({channel.value(), 0, t, t, R"({"speed":0.5})"}, steadyNowNs);
//   ...                                   // a timer at ChunkDueAt() calls Poll(now)
//   if (Status s = writer->Close(); !s) report(s.error().message);

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcap/ChunkBuilder.h"
#include "mcap/ChunkPolicy.h"
#include "mcap/Compression.h"
#include "mcap/Crc32.h"
#include "mcap/PartFile.h"
#include "mcap/Records.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

struct WriterOptions {
  /// The Header's profile ("" for none) and library.
  std::string profile;
  std::string library = "ostrel";
  Compression compression = Compression::kZstd;
  int zstdLevel = 3;
  ChunkPolicy::Limits chunk{};
  /// Replace an existing NAME at Close rather than refuse it at Open.
  bool overwrite = false;
};

class McapWriter {
 public:
  /// Creates NAME.part for `path` and writes the magic and the Header. Refuses an existing
  /// NAME (unless options.overwrite) and an existing NAME.part.
  static Result<McapWriter> Open(const std::filesystem::path& path, WriterOptions options);

  McapWriter(McapWriter&&) noexcept;
  McapWriter& operator=(McapWriter&&) noexcept;
  ~McapWriter();

  /// Registers a schema; returns its id (1, 2, ...). It is written before the first message
  /// of a channel that names it.
  Result<std::uint16_t> AddSchema(std::string_view name, std::string_view encoding,
                                  std::string_view data);
  /// Registers a channel on `schemaId` (0 for none); returns its id (1, 2, ...).
  Result<std::uint16_t> AddChannel(std::uint16_t schemaId, std::string_view topic,
                                   std::string_view messageEncoding, StringMap metadata = {});
  /// Adds a message to the open chunk at `nowNs` (a steady clock's nanoseconds); writes the
  /// chunk when the policy closes it.
  Status Write(const MessageView& message, std::uint64_t nowNs);
  /// Writes a Metadata record at once.
  Status WriteMetadata(const Metadata& metadata);
  /// Writes the open chunk if it is due at `nowNs`.
  Status Poll(std::uint64_t nowNs);
  /// When Poll must be called to write the open chunk; nullopt when no chunk is open.
  std::optional<std::uint64_t> ChunkDueAt() const noexcept { return m_policy.DueAt(); }
  /// Writes the open chunk now, if it holds a message.
  Status FlushChunk();
  /// Writes the open chunk, Data End, the summary, the Footer and the magic, then syncs and
  /// renames NAME.part to NAME. The writer is then closed.
  Status Close();
  /// Removes the part file instead (see PartFile::Discard); the writer is then closed.
  void Discard() noexcept;

  /// Bytes in the file so far (written, not buffered).
  std::uint64_t BytesWritten() const noexcept { return m_file.Size(); }
  std::uint64_t MessageCount() const noexcept { return m_statistics.messageCount; }
  /// The messages of the chunks in the file: MessageCount less the open chunk's, and less
  /// those of a chunk the disk refused.
  std::uint64_t MessagesInFile() const noexcept { return m_messagesInFile; }
  const std::filesystem::path& path() const noexcept { return m_file.finalPath(); }
  const std::filesystem::path& partPath() const noexcept { return m_file.partPath(); }

 private:
  McapWriter(PartFile file, WriterOptions options);

  Status Usable() const;
  Status Append(std::string_view bytes);
  Status Fail(Error error);
  std::string Summary(std::uint64_t summaryStart) const;

  PartFile m_file;
  WriterOptions m_options;
  Compressor m_compressor;
  ChunkBuilder m_chunk;
  ChunkPolicy m_policy;
  Crc32 m_dataCrc;
  std::string m_buffer;

  std::vector<Schema> m_schemas;  // id - 1
  std::vector<Channel> m_channels;
  std::vector<bool> m_schemaWritten;
  std::vector<bool> m_channelWritten;
  std::vector<ChunkIndex> m_chunkIndexes;
  std::vector<MetadataIndex> m_metadataIndexes;
  Statistics m_statistics;
  std::uint64_t m_messagesInFile = 0;

  std::optional<Error> m_failure;
  bool m_closed = false;
};

}  // namespace ostrel::detail::mcap
