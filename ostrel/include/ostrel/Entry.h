#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ostrel/Export.h"
#include "ostrel/HandleFunctions.h"

namespace ostrel {

/// A handle to one entry of the tree. Cheap to copy; valid for as long as its instance.
class OSTREL_API Entry final {
 public:
  Entry() = default;
  explicit Entry(EntryHandle handle) noexcept : m_handle{handle} {}

  EntryHandle GetHandle() const noexcept { return m_handle; }
  explicit operator bool() const noexcept { return m_handle != 0; }

  /// The entry's full path.
  std::string GetName() const { return GetEntryName(m_handle); }
  /// The entry's type; OSTREL_UNASSIGNED until its first value.
  OSTREL_Type GetType() const { return GetEntryType(m_handle); }
  /// The entry's value; null when it has none.
  std::shared_ptr<Value> GetValue() const { return GetEntryValue(m_handle); }

  /// Sets a boolean. Returns false, changing nothing, when the entry holds another type that
  /// this process gave it (see SetEntryValue).
  /// Like SetDouble, allocates nothing unless a listener with kNotifyLocal hears the set.
  bool SetBoolean(bool value, uint64_t time = 0);
  /// Sets a double. Returns false, changing nothing, when the entry holds another type that
  /// this process gave it (see SetEntryValue).
  bool SetDouble(double value, uint64_t time = 0);
  /// Sets a string. Returns false, changing nothing, when the entry holds another type that
  /// this process gave it (see SetEntryValue). Text that is not valid UTF-8 is held repaired.
  bool SetString(std::string_view value, uint64_t time = 0);
  /// Sets any value; as SetEntryValue.
  bool SetValue(std::shared_ptr<Value> value) { return SetEntryValue(m_handle, std::move(value)); }

  /// Marks the entry persistent, or not: its value is kept in the server's persistence file
  /// and back after a restart (see SetEntryPersistent). Returns false for an empty handle.
  bool SetPersistent(bool persistent = true) const {
    return SetEntryPersistent(m_handle, persistent);
  }
  /// Clears the persistent mark; the entry leaves the file at the next save.
  bool ClearPersistent() const { return SetEntryPersistent(m_handle, false); }
  /// Whether the entry is marked persistent.
  bool IsPersistent() const { return GetEntryPersistent(m_handle); }

  /// Adds a listener on this entry (see AddEntryListener); returns its handle.
  ListenerHandle AddListener(EntryListenerCallback callback, unsigned int flags) const;

 private:
  EntryHandle m_handle = 0;
};

}  // namespace ostrel
