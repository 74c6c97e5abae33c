#pragma once

// A recording read back with the table library's own MCAP reader, for the tests of the
// recorders run as users run them (ostrel record, korvane-sim): each message's topic and log
// time in the file's order, and the two metadata records.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mcap/McapReader.h"

namespace ostrel::testing {

struct RecordedFile {
  std::vector<std::string> topics;
  std::vector<std::uint64_t> logTimes;
  detail::mcap::StringMap start;  // "recording"
  detail::mcap::StringMap end;    // "recording_end"
};

/// The file at `path`, which must be complete and sound (a failure says why).
inline RecordedFile ReadRecordedFile(const std::filesystem::path& path) {
  namespace mcap = detail::mcap;
  RecordedFile read;
  auto reader = mcap::McapReader::Open(path);
  EXPECT_TRUE(reader) << reader.error().message;
  if (!reader) return read;
  EXPECT_FALSE(reader->damage()) << path;
  auto cursor = reader->Messages();
  while (auto message = cursor.Next()) {
    read.topics.push_back(reader->channels().at(message->channelId).topic);
    read.logTimes.push_back(message->logTime);
  }
  for (const mcap::Metadata& metadata : reader->metadata()) {
    if (metadata.name == "recording") read.start = metadata.metadata;
    if (metadata.name == "recording_end") read.end = metadata.metadata;
  }
  return read;
}

}  // namespace ostrel::testing
