/*
 * Answers table queries by looking the instance handle up on each call and passing the node to the
 * store it finds, so a Table holds no store pointer. When the lookup fails, the queries return
 * null, an empty list, false or an Entry with handle 0. GetInstance and GetPath do no lookup.
 */
#include "ostrel/Table.h"

#include "handles/InstanceRegistry.h"
#include "ostrel/Instance.h"
#include "store/TableNode.h"

namespace ostrel {

using detail::FindInstance;

Table::Table(InstanceHandle instance, detail::TableNode* node) noexcept
    : m_instance{instance}, m_node{node} {}

std::shared_ptr<Table> Table::GetSubTable(std::string_view name) const {
  auto* store = FindInstance(m_instance);
  return store != nullptr ? store->SubTable(*m_node, name) : nullptr;
}

Entry Table::GetEntry(std::string_view key) const {
  auto* store = FindInstance(m_instance);
  return Entry{store != nullptr ? store->TableEntry(*m_node, key) : 0};
}

Instance Table::GetInstance() const { return Instance{m_instance}; }

// Reads m_node directly, so unlike the queries it needs the node alive even when the instance can
// no longer be found.
std::string_view Table::GetPath() const noexcept { return m_node->path; }

std::vector<std::string> Table::GetKeys() const {
  auto* store = FindInstance(m_instance);
  return store != nullptr ? store->Keys(*m_node) : std::vector<std::string>{};
}

std::vector<std::string> Table::GetSubTables() const {
  auto* store = FindInstance(m_instance);
  return store != nullptr ? store->SubTableNames(*m_node) : std::vector<std::string>{};
}

bool Table::ContainsKey(std::string_view key) const {
  auto* store = FindInstance(m_instance);
  return store != nullptr && store->ContainsKey(*m_node, key);
}

bool Table::ContainsSubTable(std::string_view name) const {
  auto* store = FindInstance(m_instance);
  return store != nullptr && store->ContainsSubTable(*m_node, name);
}

}  // namespace ostrel
