#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Entry.h"
#include "ostrel/Export.h"
#include "ostrel/Handles.h"

namespace ostrel {

class Instance;
namespace detail {
struct TableNode;
}

/// One table of the tree: a named group of entries and sub-tables, reached through shared
/// pointers from Instance::GetTable and GetSubTable. Asking twice for one name yields the
/// same table. Tables are never deleted while their instance lives; once the instance is
/// destroyed, a kept Table answers with nothing (null tables, empty lists, invalid
/// entries), except GetPath, which must no longer be called.
///
/// Looking up an existing sub-table or entry makes no allocation and builds no string.
/// Names and keys may hold '/' to reach deeper; the empty name means this table itself.
class OSTREL_API Table final {
 public:
  /// Made by the library only.
  Table(InstanceHandle instance, detail::TableNode* node) noexcept;

  /// The sub-table `name`, made if it does not exist; null for a name that is not valid
  /// UTF-8.
  std::shared_ptr<Table> GetSubTable(std::string_view name) const;
  /// The entry `key` of this table, made (without a value) if it does not exist; an invalid
  /// Entry for a key that is not valid UTF-8.
  Entry GetEntry(std::string_view key) const;
  /// The table's instance.
  Instance GetInstance() const;
  /// The table's full path, for example "sim/PWM/PWM0".
  std::string_view GetPath() const noexcept;
  /// The keys of the entries of this table that have a value, sorted.
  std::vector<std::string> GetKeys() const;
  /// The names of the sub-tables of this table, sorted.
  std::vector<std::string> GetSubTables() const;
  /// Whether an entry `key` with a value exists in this table.
  bool ContainsKey(std::string_view key) const;
  /// Whether a sub-table `name` exists in this table.
  bool ContainsSubTable(std::string_view name) const;

 private:
  InstanceHandle m_instance;
  detail::TableNode* m_node;
};

}  // namespace ostrel
