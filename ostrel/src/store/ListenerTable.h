#pragma once

// The listeners of one instance: entry listeners hang on their entry, prefix listeners sit
// in one short list that a set scans only when it is not empty. Not synchronised: the
// instance's lock guards every call.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel/EntryNotification.h"
#include "ostrel/Handles.h"
#include "store/EntryRecord.h"
#include "store/ListenerRecord.h"
#include "wire/PathNames.h"

namespace ostrel::detail {

class ListenerTable {
 public:
  explicit ListenerTable(InstanceHandle instance) noexcept : m_instance{instance} {}

  /// Adds a listener on `entry`; null when every listener handle is in use.
  std::shared_ptr<ListenerRecord> AddEntryListener(EntryRecord& entry,
                                                   EntryListenerCallback callback,
                                                   unsigned int flags);
  /// Adds a listener for the entries under `normalizedPrefix`; null when every listener
  /// handle is in use.
  std::shared_ptr<ListenerRecord> AddPrefixListener(std::string normalizedPrefix,
                                                    EntryListenerCallback callback,
                                                    unsigned int flags);
  /// Removes a listener and marks it inactive so that its queued calls are skipped. Returns
  /// the record (null when unknown) so that the caller can let go of it, and of whatever
  /// its callback holds, after leaving the instance's lock.
  std::shared_ptr<ListenerRecord> Remove(ListenerHandle handle);

  /// Calls `f(listener)` for each listener that wants a change of `entry` caused by `cause`:
  /// the entry's own listeners first, then prefix listeners, each in the order added.
  template <class F>
  void ForEachInterested(const EntryRecord& entry, unsigned int cause, F&& f) const {
    if ((entry.listenerFlags.load(std::memory_order_relaxed) & cause) != 0) {
      for (const auto& listener : entry.listeners) {
        if ((listener->flags & cause) != 0) f(listener);
      }
    }
    for (const auto& listener : m_prefix) {
      if ((listener->flags & cause) != 0 && PrefixCovers(listener->prefix, entry.path)) {
        f(listener);
      }
    }
  }

  /// The union of the flags of the prefix listeners that cover `path`.
  unsigned int PrefixFlags(std::string_view path) const noexcept {
    unsigned int flags = 0;
    for (const auto& listener : m_prefix) {
      if (PrefixCovers(listener->prefix, path)) flags |= listener->flags;
    }
    return flags;
  }

  /// The union of the flags of every listener that hears changes of `entry`: its own and the
  /// prefix listeners that cover it.
  unsigned int FlagsFor(const EntryRecord& entry) const noexcept {
    return entry.listenerFlags.load(std::memory_order_relaxed) | PrefixFlags(entry.path);
  }

  /// Whether a change of `entry` caused by `cause` may have anyone to tell (a prefix listener
  /// may not cover the entry); O(1), and safe without the instance's lock.
  bool AnyInterested(const EntryRecord& entry, unsigned int cause) const noexcept {
    return (entry.listenerFlags.load(std::memory_order_relaxed) & cause) != 0 ||
           m_anyPrefix.load(std::memory_order_relaxed);
  }

 private:
  /// The next free listener handle, or 0 when all are in use.
  ListenerHandle NextHandle();
  std::shared_ptr<ListenerRecord> Insert(EntryListenerCallback callback, unsigned int flags);

  InstanceHandle m_instance;
  uint32_t m_nextIndex = 1;
  std::unordered_map<ListenerHandle, std::shared_ptr<ListenerRecord>> m_all;
  std::vector<std::shared_ptr<ListenerRecord>> m_prefix;
  /// Whether m_prefix is not empty, for AnyInterested.
  std::atomic<bool> m_anyPrefix{false};
};

}  // namespace ostrel::detail
