/*
 * Turns entry changes into JSON messages of an MCAP file, each message holding a table's whole
 * state. Take stores the new values and brings the catalog up to date, then WriteState encodes
 * every touched channel from those stored values, with Define writing the schema and channel the
 * first time an id is used. Introduce prepares the catalog alone and is meant to run before the
 * changes it announces. Entry indexes address m_values, while catalog channel ids address
 * m_written.
 */
#include "recording/RecordingFile.h"

#include <algorithm>
#include <utility>

#include "wire/ClockPaths.h"

namespace ostrel::detail::recording {
namespace {

constexpr std::string_view kSchemaEncoding = "jsonschema";
constexpr std::string_view kMessageEncoding = "json";

/// Whether a change is written: one with a value, and not the simulated clock's wall-clock
/// start, which the metadata holds (run_start_time_ns). In every message of the clock's
/// table it would make two runs of one robot differ, where they repeat exactly otherwise.
bool Kept(const EntryChange& change) {
  // The null test must come first, since the type is read through the pointer. An unassigned value
  // would also equal the type the catalog gives for an entry it does not know.
  return change.value && change.value->type() != OSTREL_UNASSIGNED &&
         change.path != clock::kStartWallTimePath;
}

}  // namespace

mcap::Result<RecordingFile> RecordingFile::Open(const std::filesystem::path& path,
                                                mcap::WriterOptions options,
                                                const mcap::Metadata& metadata) {
  auto writer = mcap::McapWriter::Open(path, std::move(options));
  if (!writer) return writer.error();
  if (mcap::Status written = writer->WriteMetadata(metadata); !written) return written.error();
  return RecordingFile{std::move(writer).value()};
}

mcap::Status RecordingFile::Change(const EntryChange& change, std::uint64_t timeNs,
                                   std::uint64_t nowNs) {
  return ChangeAll(std::span{&change, 1}, timeNs, nowNs);
}

mcap::Status RecordingFile::ChangeAll(std::span<const EntryChange> changes, std::uint64_t timeNs,
                                      std::uint64_t nowNs) {
  // The whole batch is taken before anything is written, so two changed entries of one table give
  // one message that shows both new values.
  auto touched = Take(changes);
  if (!touched) return touched.error();
  // With the last message at 1000, a change stamped 990 is logged at 1000.
  timeNs = std::max(timeNs, m_lastTimeNs);
  m_lastTimeNs = timeNs;
  for (const std::uint32_t channelId : touched.value()) {
    if (mcap::Status written = WriteState(channelId, timeNs, nowNs); !written) return written;
  }
  return {};
}

mcap::Result<std::vector<std::uint32_t>> RecordingFile::Take(std::span<const EntryChange> changes) {
  std::vector<channels::CatalogEntry> fresh;
  for (const EntryChange& change : changes) {
    if (!Kept(change)) continue;
    // Indexes may arrive with gaps: index 5 on a vector of two grows it to six, and the slots not
    // yet set stay null.
    if (change.index >= m_values.size()) m_values.resize(change.index + 1);
    m_values[change.index] = change.value;
    if (m_catalog.TypeOf(change.index) != change.value->type()) {
      fresh.push_back(
          {change.index, std::string{change.path}, change.value->type(), change.writable});
    }
  }
  // All at once, so that a topic gets one new channel however many of its entries are new.
  if (!fresh.empty()) m_catalog.Add(fresh);
  std::vector<std::uint32_t> touched;
  // A second pass, because Add can move an entry to a new channel; ids looked up earlier could
  // name the replaced one.
  for (const EntryChange& change : changes) {
    const std::uint32_t id = m_catalog.ChannelIdOf(change.index);
    // Id 0 means the entry has no channel. The linear search keeps first-touched order.
    if (id == 0 || std::find(touched.begin(), touched.end(), id) != touched.end()) continue;
    touched.push_back(id);
  }
  return touched;
}

// Leaves m_values alone: if a batch sets A and then B, the message for A must not show B's new
// value early. Entries with a known type are skipped, so a type change waits for Take.
void RecordingFile::Introduce(std::span<const EntryChange> changes) {
  std::vector<channels::CatalogEntry> fresh;
  for (const EntryChange& change : changes) {
    if (!Kept(change)) continue;
    if (m_catalog.TypeOf(change.index) != OSTREL_UNASSIGNED) continue;
    fresh.push_back(
        {change.index, std::string{change.path}, change.value->type(), change.writable});
  }
  if (!fresh.empty()) m_catalog.Add(fresh);
}

// The returned pointer points into m_written and holds only until a later call resizes it.
mcap::Result<RecordingFile::Written*> RecordingFile::Define(const channels::Channel& channel) {
  if (channel.id >= m_written.size()) m_written.resize(channel.id + 1);
  std::optional<Written>& written = m_written[channel.id];
  if (written) return &*written;
  auto schema = m_writer.AddSchema(channel.schemaName, kSchemaEncoding, channel.schema);
  if (!schema) return schema.error();
  auto id = m_writer.AddChannel(schema.value(), channel.topic, kMessageEncoding);
  if (!id) return id.error();
  // Stored only once both schema and channel are written, so an error leaves the slot empty.
  written = Written{id.value(), 0};
  return &*written;
}

mcap::Status RecordingFile::WriteState(std::uint32_t channelId, std::uint64_t timeNs,
                                       std::uint64_t nowNs) {
  const channels::Channel* channel = m_catalog.Find(channelId);
  if (channel == nullptr) return {};
  auto written = Define(*channel);
  if (!written) return written.error();
  m_payload = channels::EncodeChannelPayload(*channel, [this](std::uint32_t index) {
    // An introduced entry may lie beyond m_values until its first change arrives; it then reads as
    // null.
    return index < m_values.size() ? m_values[index] : nullptr;
  });
  Written& w = *written.value();
  return m_writer.Write({w.mcapId, w.sequence++, timeNs, timeNs, m_payload}, nowNs);
}

mcap::Status RecordingFile::Close(const mcap::Metadata& closing) {
  // The last messages first, so that the closing record follows every one of them.
  if (mcap::Status flushed = m_writer.FlushChunk(); !flushed) return flushed;
  if (mcap::Status written = m_writer.WriteMetadata(closing); !written) return written;
  return m_writer.Close();
}

}  // namespace ostrel::detail::recording
