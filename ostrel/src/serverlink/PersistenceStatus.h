#pragma once

// What /status says about persistence.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::detail {

struct PersistenceStatus {
  /// The persistence file, as an absolute path.
  std::string file;
  /// False when this server keeps nothing: another server holds the file, or a folder
  /// stands in its place. `lastError` then says which.
  bool enabled = true;
  /// How many entries the file held when it was last read or saved.
  std::size_t entries = 0;
  /// When the file was last saved by this server; nullopt before its first save.
  std::optional<std::chrono::system_clock::time_point> lastSave;
  /// How many saves have worked.
  std::uint64_t saves = 0;
  /// The last failure, as one line; empty once a save has worked since.
  std::string lastError;
};

}  // namespace ostrel::detail
