#pragma once

// One listener as the store keeps it. Shared between the store's listener table and every
// queued notification for it, so that a removed listener stays alive until its queued
// notifications have been skipped.

#include <atomic>
#include <string>

#include "ostrel/EntryNotification.h"
#include "ostrel/Handles.h"

namespace ostrel::detail {

struct EntryRecord;

struct ListenerRecord {
  ListenerRecord(ListenerHandle handle_, unsigned int flags_, EntryListenerCallback callback_)
      : handle{handle_}, flags{flags_}, callback{std::move(callback_)} {}

  const ListenerHandle handle;
  const unsigned int flags;
  /// Called on the notifier thread only; never changed after the record is made.
  const EntryListenerCallback callback;
  /// The entry of an entry listener; null for a prefix listener.
  EntryRecord* entry = nullptr;
  /// The normalised prefix of a prefix listener.
  std::string prefix;
  /// Cleared by RemoveEntryListener; the notifier skips calls of inactive listeners.
  std::atomic<bool> active{true};
  /// Set once the listener's first exception has been reported, so that a listener that
  /// throws on every change does not flood standard error.
  std::atomic<bool> reported{false};
};

}  // namespace ostrel::detail
