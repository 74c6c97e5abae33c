#pragma once

// Where the running host's executable lies, for the files installed beside it.

#include <filesystem>
#include <optional>

namespace korvane::sim {

/// The directory of this executable (from /proc/self/exe); nullopt when it cannot be read.
std::optional<std::filesystem::path> HostDirectory();

}  // namespace korvane::sim
