#pragma once

// A field tree written on one line, for tests to compare: keys in order, an entry as
// key:type, a table as key{...}. "alliance{color:string},enabled:boolean".

#include <string>

#include "replay/SchemaReader.h"

namespace ostrel::detail::replay {

inline std::string FieldTreeText(const FieldTree& tree) {
  std::string out;
  for (const SchemaField& field : tree.fields) {
    if (!out.empty()) out += ',';
    out += field.key;
    if (field.IsTable()) {
      out += '{' + FieldTreeText(field.table) + '}';
    } else {
      out += ':' + std::string{TypeName(field.type)};
    }
  }
  return out;
}

}  // namespace ostrel::detail::replay
