#pragma once

// A client's set, applied by the network server in one step of the store: the entry found
// by its path (or made), the type rule for a remote write checked and the value committed
// (with the persistent flag, when the set carries one), all under one hold of the
// instance's lock.
//
// What a client may write. An entry whose value the server's process gives (the process
// published it: its type is the process's) takes a client's write only while someone in the
// process listens for clients' writes to it (a listener with kNotifyRemote on the entry or
// on a prefix that covers it); without one it is an output, and a client's set or persist
// of it is refused as read only, so that the table never shows a value the process does not
// hold. An entry a client made, which the process never set, stays the clients' own. The
// replay table (wire/Paths.h) is read only unless a replay's write policy says otherwise.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel::detail {

enum class RemoteSetOutcome {
  kAccepted,
  /// The entry holds a value of another type (RemoteSetResult::held).
  kTypeMismatch,
  /// No entry at the path, and the tree holds the most entries it may.
  kTooManyEntries,
  /// No entry can be made at the path (or the instance is gone).
  kBadPath,
  /// The instance's write policy keeps the entry from clients (serverlink/RemoteWrites.h).
  kReadOnly,
  /// The write policy refuses the value itself (a replay's speed out of its range).
  kBadValue,
  /// A persist of a path where no entry holds a value.
  kUnknownPath,
  /// A persistent mark asked of a server that keeps no persistence file (none was given, or
  /// its persistence is off): nothing is changed, as no file would keep the mark.
  kPersistenceOff,
};

struct RemoteSetResult {
  RemoteSetOutcome outcome = RemoteSetOutcome::kBadPath;
  /// kTypeMismatch: the type the entry holds.
  OSTREL_Type held = OSTREL_UNASSIGNED;
  /// kReadOnly and kBadValue: the write policy's line for the client.
  std::string reason;
};

/// Sets the entry at `path` (normalised) to `value` as a remote change, making the entry
/// while the tree holds fewer than `maxEntries`. A null or unassigned value is refused as a
/// type mismatch, as the store refuses it. A `persistent` given marks the entry persistent
/// or not in the same step, when the value is accepted; true on a server that keeps no
/// persistence file refuses the whole set (kPersistenceOff).
RemoteSetResult ApplyRemoteSet(InstanceHandle instance, std::string_view path,
                               std::shared_ptr<Value> value, std::size_t maxEntries,
                               std::optional<bool> persistent = std::nullopt);
/// A client's persist of the entry at `path` (normalised), in one step of the store: marks
/// it persistent or not. kUnknownPath when no entry there holds a value; kReadOnly, with its
/// line, for an entry no client may write (an output, or one the write policy keeps);
/// kPersistenceOff for a mark asked of a server that keeps no persistence file.
RemoteSetResult ApplyRemotePersist(InstanceHandle instance, std::string_view path, bool persistent);

}  // namespace ostrel::detail
