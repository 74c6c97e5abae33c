#pragma once

// One table of the tree as the store keeps it. Guarded by the instance's lock, except
// `path` and `table`, which never change after the node is made, and `index`, which any
// thread may read (see EntryIndex.h).

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ostrel/Handles.h"
#include "ostrel/Table.h"
#include "store/EntryIndex.h"
#include "store/EntryRecord.h"

namespace ostrel::detail {

struct TableNode {
  TableNode(InstanceHandle instance, std::string path_)
      : path{std::move(path_)}, table{std::make_shared<Table>(instance, this)} {}

  TableNode(const TableNode&) = delete;
  TableNode& operator=(const TableNode&) = delete;

  /// The full path; "" for the root.
  const std::string path;
  /// The one Table object for this node; handed out as copies of this pointer.
  const std::shared_ptr<Table> table;
  /// Transparent comparators let lookups take a std::string_view without building a string.
  std::map<std::string, std::unique_ptr<TableNode>, std::less<>> children;
  /// The entries live in the instance's entry list; the node only names them.
  std::map<std::string, EntryRecord*, std::less<>> entries;
  /// The same entries by key, for look-ups without the instance's lock.
  EntryIndex index;
};

}  // namespace ostrel::detail
