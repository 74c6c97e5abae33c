#pragma once

// What a snapshot of a path says about it: an entry, a table with entries under it, or
// nothing; and paths as messages show them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/client/Client.h"

namespace ostrel::cli {

/// `path` as the server's tree names it: leading, trailing and repeated '/' dropped.
std::string NormalisedPath(std::string_view path);

struct PathLookup {
  /// The entry `path` names, when it names one; points into the snapshot.
  const client::EntryValue* entry = nullptr;
  /// The names right under `path` when it is a table, in the natural order (see
  /// NaturalOrder.h); a table's name ends in '/'.
  std::vector<std::string> children;
};

/// Looks `path` up in `snapshot`, the answer to a subscribe to `path` (every entry at or
/// under it).
PathLookup LookUp(const std::vector<client::EntryValue>& snapshot, std::string_view path);

/// "<path> is a table, not an entry; under it: a, b/, c" for the table `path`.
std::string TableText(std::string_view path, const std::vector<std::string>& children);

/// After the server said `path` names no entry: when it is a table, prints TableText and
/// returns kExitUnknownPath; nullopt when nothing is under it either.
std::optional<int> ReportTable(client::Client& client, std::string_view path,
                               client::Timeout timeout);

/// `path` for a message: as it is, or as a JSON string when it is empty or holds control
/// characters, so that the line shows what was given.
std::string ShownPath(std::string_view path);

}  // namespace ostrel::cli
