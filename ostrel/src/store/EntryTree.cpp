/*
 * Finds and makes tables and entries by walking a path name by name from a given table. A new
 * entry gets the next free index, from which its handle is built, and is then entered in three
 * places: the chunk that EntryAt reads without the lock, its table's map, and that table's look-up
 * index. Collecting by prefix walks the maps instead.
 */
#include "store/EntryTree.h"

#include <algorithm>

#include "store/HandleCodec.h"
#include "wire/PathNames.h"

namespace ostrel::detail {
namespace {

void CollectSubtree(const TableNode& node, std::vector<EntryRecord*>& out) {
  for (const auto& [key, entry] : node.entries) {
    if (entry->hasValue.load(std::memory_order_acquire)) out.push_back(entry);
  }
  for (const auto& [name, child] : node.children) CollectSubtree(*child, out);
}

}  // namespace

// The chunk table is allocated in full, 262144 / 1024 = 256 null pointers, so it never moves under
// a reader without the lock, and an index cut from any handle stays inside it.
EntryTree::EntryTree(InstanceHandle instance)
    : m_instance{instance},
      m_root{instance, std::string{}},
      m_chunks{std::make_unique<std::atomic<Chunk*>[]>(kIndexLimit / kChunkSize)} {}

// A path that yields no names gives `from` itself.
TableNode* EntryTree::FindNode(TableNode& from, std::string_view path) noexcept {
  TableNode* node = &from;
  PathNames names{path};
  std::string_view name;
  while (names.Next(name)) {
    const auto it = node->children.find(name);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

TableNode& EntryTree::GetOrMakeNode(TableNode& from, std::string_view path) {
  TableNode* node = &from;
  PathNames names{path};
  std::string_view name;
  while (names.Next(name)) {
    auto it = node->children.find(name);
    if (it == node->children.end()) {
      auto child = std::make_unique<TableNode>(m_instance, JoinPath(node->path, name));
      it = node->children.emplace(std::string{name}, std::move(child)).first;
    }
    node = it->second.get();
  }
  return *node;
}

EntryRecord* EntryTree::FindEntry(TableNode& from, std::string_view path) noexcept {
  const auto [parent, key] = SplitLastName(path);
  if (key.empty()) return nullptr;
  TableNode* node = FindNode(from, parent);
  if (node == nullptr) return nullptr;
  const auto it = node->entries.find(key);
  return it == node->entries.end() ? nullptr : it->second;
}

EntryRecord* EntryTree::GetOrMakeEntry(TableNode& from, std::string_view path) {
  const auto [parent, key] = SplitLastName(path);
  if (key.empty()) return nullptr;
  TableNode& node = GetOrMakeNode(from, parent);
  if (const auto it = node.entries.find(key); it != node.entries.end()) return it->second;
  // Tested after the look-up, so that a full instance still returns the entries it has. An index
  // beyond the limit would not fit the handle's 18 bits.
  if (m_entries.size() >= kIndexLimit) return nullptr;
  const auto index = static_cast<uint32_t>(m_entries.size());
  // Index 1500 lies in chunk 1 (1500 >> 10) at position 476 (1500 & 1023).
  std::atomic<Chunk*>& chunkSlot = m_chunks[index >> kChunkBits];
  Chunk* chunk = chunkSlot.load(std::memory_order_relaxed);
  if (chunk == nullptr) {
    m_ownedChunks.reserve(m_ownedChunks.size() + 1);
    chunk = m_ownedChunks.emplace_back(std::make_unique<Chunk>()).get();
    chunkSlot.store(chunk, std::memory_order_release);
  }
  EntryRecord& made =
      m_entries.emplace_back(MakeObjectHandle(m_instance, index), JoinPath(node.path, key));
  // Release pairs with the acquire in EntryAt, so a thread that gets the pointer sees a fully
  // built entry.
  chunk->entries[index & (kChunkSize - 1)].store(&made, std::memory_order_release);
  node.entries.emplace(std::string{key}, &made);
  // The index keeps the name's bytes by address: the entry's path ends with them, and
  // neither moves nor changes.
  node.index.Add(std::string_view{made.path}.substr(made.path.size() - key.size()), &made);
  return &made;
}

std::vector<EntryRecord*> EntryTree::CollectWithValue(std::string_view prefix) {
  std::vector<EntryRecord*> out;
  // The prefix may name an entry as well as a table: "sim/PWM" covers both.
  if (EntryRecord* exact = FindEntry(m_root, prefix);
      exact != nullptr && exact->hasValue.load(std::memory_order_acquire)) {
    out.push_back(exact);
  }
  // No entry comes twice: the exact one belongs to the parent table, outside this subtree.
  if (const TableNode* node = FindNode(m_root, prefix); node != nullptr) {
    CollectSubtree(*node, out);
  }
  // The walk takes a table's own entries before its sub-tables', so "a/z" would otherwise come
  // ahead of "a/b/c".
  std::sort(out.begin(), out.end(),
            [](const EntryRecord* a, const EntryRecord* b) { return a->path < b->path; });
  return out;
}

}  // namespace ostrel::detail
