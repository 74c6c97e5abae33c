#pragma once

// A recorded channel's JSON Schema read as the typed fields of its table, the way the live
// Foxglove endpoint writes schemas (channels/ChannelCatalog.h): an object whose
// properties are the channel's entries and nested tables.
//
// What the tree can hold: "number" and "integer" (a double), "boolean", "string", and
// nested objects with properties (a table). Anything else (null, arrays of any kind, a
// list of types, oneOf and its kin, a property with no type) makes the whole channel
// unsupported, with a one-line reason, so that it can be listed and skipped. A key with a
// trailing '/' is a table whose name is also an entry's ("alliance/" beside "alliance").
//
// Pure: text in, fields out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Result.h"
#include "ostrel/Value.h"
#include "wire/ProtocolLimits.h"

namespace ostrel::detail::replay {

/// How deeply a recorded schema or payload may nest: enough for a table as deep as a path
/// may go (a path of wire::kMaxPathBytes holds at most 128 names, and a schema nests two
/// levels for each).
inline constexpr std::size_t kRecordedJsonDepth = wire::kMaxPathBytes + 8;

struct SchemaField;

/// The fields of one object of a schema: one table of the tree.
struct FieldTree {
  /// Sorted by key.
  std::vector<SchemaField> fields;

  /// The field written under `key` in a payload, or null.
  const SchemaField* Find(std::string_view key) const noexcept;
};

struct SchemaField {
  /// The property's key as a payload writes it: the name, with a trailing '/' for a table
  /// whose name is also an entry's.
  std::string key;
  /// The name in the tree: the key without that '/'.
  std::string name;
  /// The entry's type; unassigned for a table.
  OSTREL_Type type = OSTREL_UNASSIGNED;
  /// A table's own fields.
  FieldTree table;

  bool IsTable() const noexcept { return type == OSTREL_UNASSIGNED; }
};

/// Why a schema's fields cannot be held by the tree: one line, naming the field.
struct UnsupportedSchema {
  std::string reason;
};

/// Reads a channel's JSON Schema text. Never throws.
Result<FieldTree, UnsupportedSchema> ReadSchema(std::string_view schemaText);

}  // namespace ostrel::detail::replay
