/*
 * Registers and removes listeners, and gives out the handles that name them. A record is held by
 * handle in m_all and also in its entry's list or in m_prefix, where a set finds it; Remove drops
 * both holds. The atomics listenerFlags and m_anyPrefix summarise those lists for readers without
 * the lock, so a change to a list must update its summary.
 */
#include "store/ListenerTable.h"

#include <algorithm>

#include "store/HandleCodec.h"

namespace ostrel::detail {

ListenerHandle ListenerTable::NextHandle() {
  // With fewer than kIndexMask handles in use, one of the indices 1 to kIndexMask is free, so the
  // loop below ends.
  if (m_all.size() >= kIndexMask) return 0;
  // Indices count up and wrap; a handle still in use is skipped, so a live listener is
  // never given a second handle.
  for (;;) {
    const uint32_t index = m_nextIndex;
    m_nextIndex = index == kIndexMask ? 1 : index + 1;
    const ListenerHandle handle = MakeObjectHandle(m_instance, index);
    if (!m_all.contains(handle)) return handle;
  }
}

std::shared_ptr<ListenerRecord> ListenerTable::Insert(EntryListenerCallback callback,
                                                      unsigned int flags) {
  const ListenerHandle handle = NextHandle();
  if (handle == 0) return nullptr;
  auto record = std::make_shared<ListenerRecord>(handle, flags, std::move(callback));
  m_all.emplace(handle, record);
  return record;
}

std::shared_ptr<ListenerRecord> ListenerTable::AddEntryListener(EntryRecord& entry,
                                                                EntryListenerCallback callback,
                                                                unsigned int flags) {
  auto record = Insert(std::move(callback), flags);
  if (!record) return nullptr;
  record->entry = &entry;
  entry.listeners.push_back(record);
  entry.listenerFlags.fetch_or(flags, std::memory_order_relaxed);
  return record;
}

std::shared_ptr<ListenerRecord> ListenerTable::AddPrefixListener(std::string normalizedPrefix,
                                                                 EntryListenerCallback callback,
                                                                 unsigned int flags) {
  auto record = Insert(std::move(callback), flags);
  if (!record) return nullptr;
  record->prefix = std::move(normalizedPrefix);
  m_prefix.push_back(record);
  m_anyPrefix.store(true, std::memory_order_relaxed);
  return record;
}

std::shared_ptr<ListenerRecord> ListenerTable::Remove(ListenerHandle handle) {
  const auto it = m_all.find(handle);
  if (it == m_all.end()) return nullptr;
  std::shared_ptr<ListenerRecord> record = std::move(it->second);
  m_all.erase(it);
  // Pairs with the acquire load in Notifier::Deliver; a call already past that check is not waited
  // for.
  record->active.store(false, std::memory_order_release);

  const auto sameRecord = [&](const std::shared_ptr<ListenerRecord>& r) { return r == record; };
  if (EntryRecord* entry = record->entry; entry != nullptr) {
    std::erase_if(entry->listeners, sameRecord);
    // Rebuilt from the listeners left, as they may share bits with the removed one: of flags 1 and
    // 3, removing the 3 must leave 1, not 0.
    unsigned int flags = 0;
    for (const auto& other : entry->listeners) flags |= other->flags;
    entry->listenerFlags.store(flags, std::memory_order_relaxed);
  } else {
    std::erase_if(m_prefix, sameRecord);
    m_anyPrefix.store(!m_prefix.empty(), std::memory_order_relaxed);
  }
  return record;
}

}  // namespace ostrel::detail
