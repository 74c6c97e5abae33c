#pragma once

// One entry as the store keeps it. Every field is guarded by the instance's lock except
// `path` and `handle`, which never change after the entry is made.

#include <memory>
#include <string>
#include <vector>

#include "ListenerRecord.h"
#include "StoredValue.h"
#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel::detail {

struct EntryRecord {
  EntryRecord(EntryHandle handle_, std::string path_) : handle{handle_}, path{std::move(path_)} {}

  const EntryHandle handle;
  /// The full path, built once when the entry is made.
  const std::string path;
  OSTREL_Type type = OSTREL_UNASSIGNED;
  /// Whether `type` came from a remote client's set rather than from this process. The
  /// process may then set a value of another type, which replaces the client's type.
  bool typeFromRemote = false;
  StoredValue value;
  /// The entry's own listeners, in the order they were added.
  std::vector<std::shared_ptr<ListenerRecord>> listeners;
  /// The union of the flags of `listeners`: a set checks it to learn in O(1) whether an
  /// entry listener wants to hear of it.
  unsigned int listenerFlags = 0;
};

}  // namespace ostrel::detail
