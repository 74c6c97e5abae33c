#pragma once

// The states the crash test's saver saves: every entry holds the same generation number, so
// that a file shows at a glance whether it holds one whole state, and which.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "serverlink/PersistedEntry.h"

namespace ostrel::detail::persistence {

/// `count` entries of every type, each holding `generation`.
inline std::vector<PersistedEntry> CrashState(std::uint64_t generation, int count) {
  std::vector<PersistedEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char path[48];
    std::snprintf(path, sizeof path, "storm/entry %04d", i);
    std::shared_ptr<Value> value;
    switch (i % 3) {
      case 0:
        value = Value::MakeDouble(static_cast<double>(generation));
        break;
      case 1:
        value = Value::MakeString("generation " + std::to_string(generation) + "\n\"whole\"");
        break;
      default:
        value = Value::MakeBoolean(generation % 2 == 1);
        break;
    }
    entries.push_back({path, std::move(value)});
  }
  return entries;
}

/// The generation the first entry of a file's state holds.
inline std::optional<std::uint64_t> CrashGeneration(const std::vector<PersistedEntry>& entries) {
  for (const PersistedEntry& entry : entries) {
    if (entry.path == "storm/entry 0000" && entry.value->IsDouble()) {
      return static_cast<std::uint64_t>(entry.value->GetDouble());
    }
  }
  return std::nullopt;
}

}  // namespace ostrel::detail::persistence
