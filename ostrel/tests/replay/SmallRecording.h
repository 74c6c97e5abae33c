#pragma once

// Ten seconds of a small robot written by our own recorder's file writer, a chunk for each
// second, and the state the recording holds at any time: the recording the replay tests
// play.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ostrel/Value.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingMetadata.h"

namespace ostrel::replay_testing {

namespace recording = detail::recording;

constexpr std::uint64_t kStart = 1'700'000'000'000'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;

struct Change {
  std::uint64_t time;
  std::uint32_t index;
  std::string path;
  std::shared_ptr<Value> value;
};

// Ten seconds of a small robot: sim/A/x counts the seconds; sim/B/flag turns on at 3 s;
// sim/B/name holds a string until 6 s, then a double (a type change); sim/C/mode appears at
// 5 s.
inline std::vector<Change> RecordedRun() {
  std::vector<Change> changes{
      {kStart, 0, "sim/A/x", Value::MakeDouble(0.0)},
      {kStart, 1, "sim/B/flag", Value::MakeBoolean(false)},
      {kStart, 2, "sim/B/name", Value::MakeString("first")},
  };
  for (std::uint64_t s = 1; s <= 10; ++s) {
    changes.push_back(
        {kStart + s * kSecond, 0, "sim/A/x", Value::MakeDouble(static_cast<double>(s))});
    if (s == 3)
      changes.push_back({kStart + s * kSecond, 1, "sim/B/flag", Value::MakeBoolean(true)});
    if (s == 5)
      changes.push_back({kStart + s * kSecond, 3, "sim/C/mode", Value::MakeString("auto")});
    if (s == 6) changes.push_back({kStart + s * kSecond, 2, "sim/B/name", Value::MakeDouble(6.0)});
  }
  return changes;
}

// The recorded state at `time`: the last change of each entry at or before it.
inline std::map<std::string, std::shared_ptr<Value>> StateAt(const std::vector<Change>& changes,
                                                             std::uint64_t time) {
  std::map<std::string, std::shared_ptr<Value>> state;
  for (const Change& c : changes) {
    if (c.time <= time) state[c.path] = c.value;
  }
  return state;
}

// Writes `changes` with the recorder's file writer, a chunk for each second.
inline void Record(const std::filesystem::path& path, const std::vector<Change>& changes) {
  auto file = recording::RecordingFile::Open(
      path, {}, recording::StartMetadata({"ostrel/test", kStart, 0.05, "in-process", "lossless"}));
  ASSERT_TRUE(file) << file.error().message;
  std::uint64_t steady = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    ASSERT_TRUE(file->Change({c.index, c.path, false, c.value}, c.time, ++steady));
    if (i + 1 == changes.size() || changes[i + 1].time != c.time) {
      if (const auto due = file->ChunkDueAt()) {
        ASSERT_TRUE(file->Poll(std::max(*due, steady)));
      }
    }
  }
  ASSERT_TRUE(file->Close({"end", {}}));
}

}  // namespace ostrel::replay_testing
