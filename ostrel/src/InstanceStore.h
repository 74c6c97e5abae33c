#pragma once

// Everything one instance holds: its tree, listeners, change observers, notifier and server.
//
// One mutex, `m_mutex`, guards the tree, the listeners and the observers. A set takes it
// once: checks the type, swaps the value, queues notifications for the listeners that want
// the change and tells the observers, all in one step, so that notifications and observer
// calls follow the order in which the sets were accepted. Listener calls happen later on
// the notifier thread, outside the lock.
//
// Lock order: ServerControl's lock, then m_mutex, then the notifier's lock. The server's
// Stop may remove its observer (m_mutex) while ServerControl's lock is held; nothing that
// holds m_mutex takes ServerControl's lock.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ChangeObserver.h"
#include "EntryTree.h"
#include "ListenerTable.h"
#include "Notifier.h"
#include "ServerControl.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Table.h"

namespace ostrel::detail {

class InstanceStore {
 public:
  explicit InstanceStore(InstanceHandle handle);
  InstanceStore(const InstanceStore&) = delete;
  InstanceStore& operator=(const InstanceStore&) = delete;
  /// Shuts the instance down before freeing it.
  ~InstanceStore();

  InstanceHandle Handle() const noexcept { return m_handle; }

  // Entries, by path or handle.
  EntryHandle GetEntry(std::string_view path);
  EntryHandle FindEntry(std::string_view path);
  std::string EntryName(EntryHandle entry);
  OSTREL_Type EntryType(EntryHandle entry);
  std::shared_ptr<Value> EntryValue(EntryHandle entry);
  /// Accepts a set unless the entry is unknown, the value null or unassigned, or of another
  /// type than the entry's.
  bool Commit(EntryHandle entry, std::shared_ptr<Value> value, bool remote);
  /// Commit for a boolean or double given by content: no Value is made unless a listener
  /// hears the set, and a set to the value held costs a comparison.
  bool CommitScalar(EntryHandle entry, const OSTREL_Value& value, bool remote);
  std::vector<EntryInfo> EntryInfos(std::string_view prefix);
  std::size_t EntryCount();

  // Tables. A TableNode is only ever used with the store that made it.
  std::shared_ptr<Table> GetTable(std::string_view path);
  std::shared_ptr<Table> SubTable(TableNode& node, std::string_view name);
  /// Finds an existing entry of `node` itself without taking m_mutex (see EntryIndex.h).
  EntryHandle TableEntry(TableNode& node, std::string_view key);
  std::vector<std::string> Keys(TableNode& node);
  std::vector<std::string> SubTableNames(TableNode& node);
  bool ContainsKey(TableNode& node, std::string_view key);
  bool ContainsSubTable(TableNode& node, std::string_view name);

  // Listeners.
  ListenerHandle AddEntryListener(EntryHandle entry, EntryListenerCallback callback,
                                  unsigned int flags);
  ListenerHandle AddPrefixListener(std::string_view prefix, EntryListenerCallback callback,
                                   unsigned int flags);
  void RemoveListener(ListenerHandle listener);
  bool WaitForNotifier(double timeoutSeconds) {
    return m_notifier.WaitUntilDrained(timeoutSeconds);
  }
  bool OnNotifierThread() const { return m_notifier.OnNotifierThread(); }

  // The server's hook.
  void AddObserver(ChangeObserver* observer);
  void RemoveObserver(ChangeObserver* observer);
  ServerControl& Server() noexcept { return m_server; }

  /// Stops the server, then the notifier; see ostrel::Shutdown.
  void Shutdown();

 private:
  /// Queues the notifications a change of `entry` causes; m_mutex must be held.
  void QueueChange(const EntryRecord& entry, const std::shared_ptr<Value>& value,
                   unsigned int cause);
  /// Tells every observer of a change; m_mutex must be held.
  void NotifyObservers(EntryHandle entry, bool remote);

  const InstanceHandle m_handle;
  std::mutex m_mutex;
  EntryTree m_tree;
  ListenerTable m_listeners;
  std::vector<ChangeObserver*> m_observers;
  ServerControl m_server;
  /// Declared last so that it is joined first: queued notifications point into m_tree.
  Notifier m_notifier;
};

}  // namespace ostrel::detail
