/*
 * Reads a JSON Schema into a FieldTree of leaves and nested tables, or says why it cannot.
 * ReadSchema checks the root, then ReadObject and ReadField call each other down through the
 * nested objects. Both return nothing on success and a text on failure, and the first failure ends
 * the whole read. Each level is left sorted by key, which FieldTree::Find relies on.
 */
#include "replay/SchemaReader.h"

#include <algorithm>
#include <optional>
#include <set>

#include <boost/json/value.hpp>

#include "wire/ExactJson.h"

namespace ostrel::detail::replay {
namespace {

namespace json = boost::json;

// The fields of the object schema `schema`, found at `where` ("" for the root, else the
// fields' path with a trailing '/').
std::optional<std::string> ReadObject(const json::object& schema, const std::string& where,
                                      FieldTree& out);

std::string Quoted(std::string_view text) { return "\"" + std::string{text} + "\""; }

std::optional<OSTREL_Type> LeafType(std::string_view type) {
  // Integers get no type of their own: they share the double with number.
  if (type == "number" || type == "integer") return OSTREL_DOUBLE;
  if (type == "boolean") return OSTREL_BOOLEAN;
  if (type == "string") return OSTREL_STRING;
  return std::nullopt;
}

std::optional<std::string> ReadField(std::string_view key, const json::value& property,
                                     const std::string& where, SchemaField& field) {
  const std::string place = "field " + Quoted(where + std::string{key});
  field.key = key;
  // `key` stays as the schema writes it, while `name` loses one trailing slash: "pose/" gives the
  // name "pose". A lone "/" is left with no name, and "a//" becomes "a/", so both are refused
  // below.
  field.name = key.ends_with('/') ? key.substr(0, key.size() - 1) : key;
  if (field.name.empty()) return place + " has no name";
  if (field.name.find('/') != std::string::npos) return place + " has '/' inside its name";
  const json::object* object = property.if_object();
  if (object == nullptr) return place + " is not described by an object";
  // Looked for before the type, since a field with both would otherwise be taken by its type
  // alone.
  for (const std::string_view combinator : {"oneOf", "anyOf", "allOf"}) {
    if (object->contains(combinator)) {
      return place + " uses " + std::string{combinator} + ", which the tree cannot hold";
    }
  }
  const json::value* type = object->if_contains("type");
  if (type == nullptr) return place + " has no type";
  if (type->is_array()) return place + " has a list of types; the tree holds one type a field";
  if (!type->is_string()) return place + " has a type that is not a string";
  const std::string_view name = type->get_string();
  if (name == "object") {
    const json::value* properties = object->if_contains("properties");
    if (properties == nullptr || !properties->is_object()) {
      return place + " is an object without properties";
    }
    // The path grows with each level, so a problem with "x" inside "pose" is reported as "pose/x".
    // The depth limit given to the parser in ReadSchema bounds this recursion too.
    return ReadObject(properties->get_object(), where + field.name + "/", field.table);
  }
  // Objects have returned by now, so a trailing slash here marks a leaf written as a table.
  if (key.ends_with('/')) return place + " ends in '/' but is not an object";
  if (name == "array") return place + " is an array; the tree has no arrays";
  if (const auto leaf = LeafType(name)) {
    field.type = *leaf;
    return std::nullopt;
  }
  return place + " has type " + Quoted(name) + "; the tree holds number, boolean and string";
}

std::optional<std::string> ReadObject(const json::object& properties, const std::string& where,
                                      FieldTree& out) {
  out.fields.reserve(properties.size());
  // "x" and "x/" name one table of the tree when both are objects.
  std::set<std::string> tables;
  for (const auto& property : properties) {
    SchemaField field;
    if (auto problem = ReadField(property.key(), property.value(), where, field)) return problem;
    // Only tables enter the set, so a number "x" beside an object "x/" is not refused here.
    if (field.IsTable() && !tables.insert(field.name).second) {
      return "field " + Quoted(where + field.name) + " is described twice as a table";
    }
    out.fields.push_back(std::move(field));
  }
  // Sorted by key and not by name, because Find searches by key.
  std::sort(out.fields.begin(), out.fields.end(),
            [](const SchemaField& a, const SchemaField& b) { return a.key < b.key; });
  return std::nullopt;
}

}  // namespace

// Binary search that needs `fields` in key order. The key must match as the schema writes it:
// "pose" does not find "pose/".
const SchemaField* FieldTree::Find(std::string_view key) const noexcept {
  const auto it =
      std::lower_bound(fields.begin(), fields.end(), key,
                       [](const SchemaField& field, std::string_view k) { return field.key < k; });
  return it != fields.end() && it->key == key ? &*it : nullptr;
}

Result<FieldTree, UnsupportedSchema> ReadSchema(std::string_view schemaText) {
  json::value schema;
  std::string error;
  if (!wire::ParseJsonExact(schemaText, schema, error, nullptr, kRecordedJsonDepth)) {
    return UnsupportedSchema{"the schema is not valid JSON: " + error};
  }
  const json::object* root = schema.if_object();
  // A root that is not an object leaves both pointers null, so the single test below refuses it as
  // well.
  const json::value* type = root != nullptr ? root->if_contains("type") : nullptr;
  const json::value* properties = root != nullptr ? root->if_contains("properties") : nullptr;
  if (type == nullptr || *type != "object" || properties == nullptr || !properties->is_object()) {
    return UnsupportedSchema{R"(the schema's root is not {"type":"object"} with properties)"};
  }
  FieldTree tree;
  if (auto problem = ReadObject(properties->get_object(), "", tree)) {
    return UnsupportedSchema{std::move(*problem)};
  }
  return tree;
}

}  // namespace ostrel::detail::replay
