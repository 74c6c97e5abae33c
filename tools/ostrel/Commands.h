#pragma once

// The tool's commands. Each returns the process's exit code (see ExitCodes.h).

#include <cstddef>
#include <string>

#include "Options.h"

namespace ostrel::cli {

/// Prints every entry under `prefix`, sorted by path.
int RunList(const GlobalOptions& options, const std::string& prefix);

/// Prints the value of the entry at `path`.
int RunGet(const GlobalOptions& options, const std::string& path);

struct SetArguments {
  std::string path;
  std::string value;
  /// "boolean", "double" or "string"; empty: take the type of the existing entry.
  std::string type;
};
/// Sets an entry, parsing the value as the entry's type (or the given one).
int RunSet(const GlobalOptions& options, const SetArguments& arguments);

struct WatchArguments {
  std::string prefix;
  /// Stop after this many entry changes; 0 watches until SIGINT or SIGTERM.
  std::size_t count = 0;
};
/// Prints the entries under a prefix, then each change as it arrives.
int RunWatch(const GlobalOptions& options, const WatchArguments& arguments);

}  // namespace ostrel::cli
