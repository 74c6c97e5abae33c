#pragma once

// Paths as the protocol carries them. The names and the prefix rule are the tree's own
// (PathNames.h), so that a path means on the wire what it means in the store; the protocol
// adds its length limit and refuses control characters, and, as the store does, a path that
// is not valid UTF-8 (Utf8.h).

#include <optional>
#include <string>
#include <string_view>

#include "wire/PathNames.h"

namespace ostrel::detail::wire {

/// A path as the tree reads it: leading, trailing and repeated '/' dropped.
using detail::NormalizePath;
/// Whether `prefix` covers `path` by whole names ("a/b" covers "a/b" and "a/b/c", not "a/bc").
using detail::PrefixCovers;

/// The table of a server that replays a recording (replay/time, replay/playing...). On any
/// other server no client may write under it, nor may the persistence file bring it back,
/// so that nothing makes a live server look like a replay to its clients.
inline constexpr std::string_view kReplayTableName = "replay";
inline bool InReplayTable(std::string_view normalized) noexcept {
  return PrefixCovers(kReplayTableName, normalized);
}

/// Why a normalised path may not be used, or nullopt when it may. The empty path is
/// refused unless `allowEmpty` (the prefix that covers everything).
std::optional<std::string> CheckPath(std::string_view normalized, bool allowEmpty);

}  // namespace ostrel::detail::wire
