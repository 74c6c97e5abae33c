#pragma once

// Reads an MCAP file, whole or damaged.
//
// Open uses the file's summary when it has a sound Footer and summary that index its
// messages (schemas, channels, statistics, chunk indexes, metadata): it then reads only
// those, whatever the length of the recording. Otherwise (no summary, a truncated file, a bad
// Footer or summary CRC, messages outside chunks) it scans the file from the start, checking
// every record, and stops at the last readable one; damage() then says where it stopped and
// why, and every message before that point can be read.
//
// It reads uncompressed and zstd chunks (lz4 is refused with a reason), checks every CRC
// that is not 0, and reads messages that are not in chunks.
//
// Messages() gives a cursor over a time window and a set of channels, in log-time order;
// it reads only the blocks it needs (see MessageCursor.h). Open and the accessors are
// const; several cursors may be used at once, each by one thread.
//
// Example:
//   auto reader = McapReader::Open("run.mcap");
//   if (!reader) { report(reader.error().message); return; }
//   if (reader->damage()) warn(reader->damage()->offset, reader->damage()->reason);
//   auto cursor = reader->Messages({.start = t0, .end = t1,
//                                   .channels = reader->ChannelIds({"/sim/PWM/PWM0"})});
//   while (auto message = cursor.Next()) use(*message);

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcap/BlockLoader.h"
#include "mcap/FileIndex.h"
#include "mcap/MessageCursor.h"
#include "mcap/Records.h"
#include "mcap/Result.h"

namespace ostrel::detail::mcap {

struct OpenFile;

class McapReader {
 public:
  /// Opens `path`. Fails only when the file cannot be read or does not start as an MCAP
  /// file; a damaged one opens, with damage() set.
  static Result<McapReader> Open(const std::filesystem::path& path);

  const Header& header() const noexcept;
  const std::map<std::uint16_t, Schema>& schemas() const noexcept;
  const std::map<std::uint16_t, Channel>& channels() const noexcept;
  /// From the summary, or counted by the scan (of what it could read).
  const Statistics& statistics() const noexcept;
  const std::vector<Metadata>& metadata() const noexcept;
  /// Whether Open used the summary rather than a scan.
  bool UsedSummary() const noexcept;
  /// Where the scan stopped, or why the summary could not be used; none for a sound file.
  const std::optional<Damage>& damage() const noexcept;
  /// The bytes Open read.
  std::uint64_t BytesReadToOpen() const noexcept { return m_bytesReadToOpen; }

  /// The ids of the channels on `topics`, in order of id.
  std::vector<std::uint16_t> ChannelIds(const std::vector<std::string>& topics) const;

  /// A cursor over the messages `options` selects (every message by default).
  MessageCursor Messages(ReadOptions options = {}) const;

 private:
  McapReader(std::shared_ptr<const OpenFile> file, std::uint64_t bytesReadToOpen) noexcept
      : m_file{std::move(file)}, m_bytesReadToOpen{bytesReadToOpen} {}

  std::shared_ptr<const OpenFile> m_file;
  std::uint64_t m_bytesReadToOpen = 0;
};

}  // namespace ostrel::detail::mcap
