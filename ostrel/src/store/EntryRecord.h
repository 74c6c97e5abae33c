#pragma once

// One entry as the store keeps it.
//
// Locks. `path` and `handle` never change after the entry is made. The entry's own
// `mutex` guards its value and type (`type`, `typeFromRemote`, `value`): a set takes it and
// nothing wider unless a listener hears the set, so setters of different entries never
// wait for each other. `listeners` and `listedPersistent` are guarded by the instance's lock;
// `listenerFlags`, `hasValue`, `persistent` and `mirror` are atomic so that a set and a tree
// walk may read them without it.
// Lock order: the instance's lock, then an entry's mutex, then the notifier's lock.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/Handles.h"
#include "ostrel/Value.h"
#include "store/ListenerRecord.h"
#include "store/StoredValue.h"
#include "store/ValueMirror.h"

namespace ostrel::detail {

struct EntryRecord {
  EntryRecord(EntryHandle handle_, std::string path_) : handle{handle_}, path{std::move(path_)} {}

  const EntryHandle handle;
  /// The full path, built once when the entry is made.
  const std::string path;

  mutable std::mutex mutex;
  OSTREL_Type type = OSTREL_UNASSIGNED;
  /// Whether `type` came from a remote client's set rather than from this process. The
  /// process may then set a value of another type, which replaces the client's type.
  bool typeFromRemote = false;
  StoredValue value;
  /// Set, under `mutex`, with the entry's first value; never cleared (values are never
  /// removed). Lets a walk of the tree skip entries without a value without their mutex.
  std::atomic<bool> hasValue{false};
  /// What `value` holds, for sets that compare without `mutex`; written under it.
  ValueMirror mirror;
  /// Whether the entry is kept in the persistence file; written under `mutex` (and the
  /// instance's lock), so that a set that changes the value reads it there for free.
  std::atomic<bool> persistent{false};
  /// Whether the entry is in the store's list of entries ever marked persistent, which a
  /// save walks instead of the whole tree.
  bool listedPersistent = false;

  /// A value loaded from the persistence file that has not reached the process yet
  /// (InstanceStore.h, "Kept values"); a save keeps it rather than the value shown while it
  /// waits. Guarded by `mutex`, as are the two below.
  std::shared_ptr<Value> kept;
  /// Whether the process has given the entry its start value since `kept` was loaded.
  bool keptStartSeen = false;
  /// Whether `kept` waits; atomic so that a set's lock-free path sees it without `mutex`.
  std::atomic<bool> keptWaiting{false};

  /// The entry's own listeners, in the order they were added.
  std::vector<std::shared_ptr<ListenerRecord>> listeners;
  /// The union of the flags of `listeners`: a set checks it to learn in O(1) whether an
  /// entry listener wants to hear of it.
  std::atomic<unsigned int> listenerFlags{0};
};

}  // namespace ostrel::detail
