#pragma once

// The tree's changes as an MCAP file that Lichtblick and the Foxglove app open: one JSON
// channel per topic, mapped as the live Foxglove endpoint maps the tree (channels/), and one
// message per change holding the changed table's whole state, logged and published at the
// time the change was made.
//
// Entries are known by the caller's dense index (0, 1, ...), with their path, type and
// whether a client's write reaches someone (the schema says so, as the live one does). An
// entry new to its topic, or whose type changed, replaces the topic's channel: a new
// Schema (the next generation's name, "sim.PWM.PWM0@2") and a new Channel on the same topic,
// as the live endpoint re-advertises it.
//
// The file is the MCAP room's McapWriter: NAME.part until Close, a chunk written at least
// once a second (the caller polls ChunkDueAt on its steady clock). Not thread-safe: one
// thread (a recorder's writer) makes every call.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channels/ChannelCatalog.h"
#include "mcap/McapWriter.h"
#include "ostrel/Value.h"

namespace ostrel::detail::recording {

/// One changed entry, by the caller's dense index.
struct EntryChange {
  std::uint32_t index = 0;
  /// The entry's path; read when the index is new to the file or its type changed.
  std::string_view path;
  bool writable = false;
  /// Not null.
  std::shared_ptr<Value> value;
};

class RecordingFile {
 public:
  /// Creates NAME.part for `path` (see McapWriter::Open: an existing NAME is refused
  /// unless `options.overwrite`) and writes `metadata` first.
  static mcap::Result<RecordingFile> Open(const std::filesystem::path& path,
                                          mcap::WriterOptions options,
                                          const mcap::Metadata& metadata);

  /// One entry changed at `timeNs` (wall clock, nanoseconds since the Unix epoch): one
  /// message with its table's whole state. `nowNs` is the caller's steady clock. Log times
  /// never go back in the file: a time before the last message's is taken as that one (two
  /// setters' clocks read a moment apart), so that a viewer's order is the file's.
  mcap::Status Change(const EntryChange& change, std::uint64_t timeNs, std::uint64_t nowNs);
  /// Several entries at one instant (a snapshot, or one update of a server): one message for
  /// each channel they touch.
  mcap::Status ChangeAll(std::span<const EntryChange> changes, std::uint64_t timeNs,
                         std::uint64_t nowNs);

  /// Makes the entries of `changes` that the file does not know yet part of their channels
  /// at once, writing nothing: entries that appear together (a device's fields) then make
  /// one channel rather than one generation each. Their values come with their changes.
  void Introduce(std::span<const EntryChange> changes);

  /// Writes the open chunk when it is due at `nowNs`.
  mcap::Status Poll(std::uint64_t nowNs) { return m_writer.Poll(nowNs); }
  /// When Poll must be called; nullopt when no chunk is open.
  std::optional<std::uint64_t> ChunkDueAt() const noexcept { return m_writer.ChunkDueAt(); }
  /// Writes `closing` (how the recording ended), then the summary, and renames the file.
  mcap::Status Close(const mcap::Metadata& closing);
  /// Removes the part file rather than complete it: for a recording that holds no message,
  /// which begun but never recorded anything (see McapWriter::Discard).
  void Discard() noexcept { m_writer.Discard(); }

  std::uint64_t Messages() const noexcept { return m_writer.MessageCount(); }
  /// The messages in the file's written chunks (see McapWriter::MessagesInFile).
  std::uint64_t MessagesInFile() const noexcept { return m_writer.MessagesInFile(); }
  std::uint64_t Bytes() const noexcept { return m_writer.BytesWritten(); }
  const std::filesystem::path& path() const noexcept { return m_writer.path(); }

 private:
  /// A channel of the catalog as written: its MCAP id and its messages' next sequence.
  struct Written {
    std::uint16_t mcapId = 0;
    std::uint32_t sequence = 0;
  };

  explicit RecordingFile(mcap::McapWriter writer) : m_writer{std::move(writer)} {}

  /// Takes the values of `changes`, adding to the catalog the entries new to it or of a new
  /// type; returns the channel ids they touch, each once, in first-touched order.
  mcap::Result<std::vector<std::uint32_t>> Take(std::span<const EntryChange> changes);
  /// The schema and channel of a channel the file has not written yet.
  mcap::Result<Written*> Define(const channels::Channel& channel);
  mcap::Status WriteState(std::uint32_t channelId, std::uint64_t timeNs, std::uint64_t nowNs);

  mcap::McapWriter m_writer;
  channels::ChannelCatalog m_catalog;
  /// Each entry's current value, by index.
  std::vector<std::shared_ptr<Value>> m_values;
  /// The catalog's channel id -> what was written of it.
  std::vector<std::optional<Written>> m_written;
  std::string m_payload;
  std::uint64_t m_lastTimeNs = 0;
};

}  // namespace ostrel::detail::recording
