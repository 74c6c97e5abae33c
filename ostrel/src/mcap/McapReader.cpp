/*
 * Builds the index from the summary when it can and from a full scan when it can't, then moves
 * file and index together into one const OpenFile behind a shared_ptr. The accessors return
 * references into that shared index, so these hold only while something still owns the OpenFile.
 * Messages hands the same pointer to each cursor.
 */
#include "mcap/McapReader.h"

#include <algorithm>

#include "mcap/DataScan.h"
#include "mcap/OpenFile.h"
#include "mcap/SummaryRead.h"

namespace ostrel::detail::mcap {

Result<McapReader> McapReader::Open(const std::filesystem::path& path) {
  auto file = RandomAccessFile::Open(path);
  if (!file) return file.error();
  auto summary = ReadSummary(file.value());
  FileIndex index;
  // ReadSummary has three outcomes: an index, success without one, or an error. The last two both
  // lead to the scan, but only an error can end up as damage.
  if (summary && summary.value()) {
    index = std::move(*summary.value());
  } else {
    auto scanned = ScanFile(file.value());
    if (!scanned) return scanned.error();
    index = std::move(scanned.value());
    // A scan that read to the end tells nothing of why the summary was not used.
    if (!summary && !index.damage) index.damage = summary.error();
  }
  // Taken before the next statement moves the file away.
  const std::uint64_t bytesRead = file->BytesRead();
  auto open = std::make_shared<const OpenFile>(OpenFile{std::move(file.value()), std::move(index)});
  return McapReader{std::move(open), bytesRead};
}

const Header& McapReader::header() const noexcept { return m_file->index.header; }
const std::map<std::uint16_t, Schema>& McapReader::schemas() const noexcept {
  return m_file->index.schemas;
}
const std::map<std::uint16_t, Channel>& McapReader::channels() const noexcept {
  return m_file->index.channels;
}
const Statistics& McapReader::statistics() const noexcept { return m_file->index.statistics; }
const std::vector<Metadata>& McapReader::metadata() const noexcept {
  return m_file->index.metadata;
}
bool McapReader::UsedSummary() const noexcept { return m_file->index.fromSummary; }
const std::optional<Damage>& McapReader::damage() const noexcept { return m_file->index.damage; }

std::vector<std::uint16_t> McapReader::ChannelIds(const std::vector<std::string>& topics) const {
  std::vector<std::uint16_t> ids;
  // Walking the map gives ascending ids whatever the order of `topics`. Channels that share a
  // topic are all returned, and an unknown topic adds nothing.
  for (const auto& [id, channel] : m_file->index.channels) {
    if (std::find(topics.begin(), topics.end(), channel.topic) != topics.end()) ids.push_back(id);
  }
  return ids;
}

MessageCursor McapReader::Messages(ReadOptions options) const {
  return MessageCursor{m_file, std::move(options)};
}

}  // namespace ostrel::detail::mcap
