#pragma once

// The store's hook for the network server: how the server hears of every accepted change
// without the store knowing anything about sockets.

#include <memory>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Handles.h"
#include "ostrel/Value.h"

namespace ostrel::detail {

/// The value a change stored, in forms an observer copies without allocating: the plain
/// part for every type, and for strings the shared Value the store holds.
struct ChangedValue {
  /// Type and time; the content too for booleans and doubles.
  const OSTREL_Value& plain;
  /// Never null for a string (copy the pointer to keep the content). For a boolean or a
  /// double it may be null or not: read `plain`.
  const std::shared_ptr<Value>& shared;
};

/// Told of every accepted set of an instance that changes an entry's value (a set to the
/// value already held is not a change for clients), in the order the store accepted them.
///
/// OnEntryChanged runs on the setting thread while the store holds the entry's lock, possibly
/// on several threads at once for different entries, so it must be quick, must not throw,
/// must not block and must not call back into the store. The server uses it only to record
/// the entry in its change feed, once until its I/O thread collects it; a recorder copies
/// the value into its queue. `value` is valid for the call only.
class ChangeObserver {
 public:
  virtual void OnEntryChanged(EntryHandle entry, bool remote,
                              const ChangedValue& value) noexcept = 0;

 protected:
  ~ChangeObserver() = default;
};

/// Adds an observer to an instance. The observer must stay alive until removed.
void AddChangeObserver(InstanceHandle instance, ChangeObserver* observer);
/// Removes an observer; once this returns, OnEntryChanged is not running for it and is not
/// called again.
void RemoveChangeObserver(InstanceHandle instance, ChangeObserver* observer);

}  // namespace ostrel::detail
