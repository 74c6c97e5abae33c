/*
 * Turns one JSON message into paths and typed values, guided by the channel's schema. Decode
 * parses the text and finds the table from the topic; DecodeObject then walks the object and adds
 * to one shared DecodedPayload, either an entry or a problem line for each field, so one misfit
 * does not cost the others.
 */
#include "replay/PayloadDecoder.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "wire/Paths.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::replay {
namespace {

namespace json = boost::json;

// Longest piece of a misfit value quoted in a problem line.
constexpr std::size_t kQuotedJsonBytes = 40;

std::string Shown(const json::value& value) {
  std::string text = json::serialize(value);
  // A text of 100 bytes comes out as its first 40 and "...", 43 in all.
  if (text.size() > kQuotedJsonBytes) text = text.substr(0, kQuotedJsonBytes) + "...";
  return text;
}

std::string Below(const std::string& table, std::string_view name) {
  // The root table is the empty string, so its field "speed" stays "speed" and does not become
  // "/speed".
  return table.empty() ? std::string{name} : table + "/" + std::string{name};
}

// Recurses only where the schema has a table, so the depth is bounded by the schema and not by the
// message.
void DecodeObject(const json::object& object, const FieldTree& fields, const std::string& table,
                  DecodedPayload& out) {
  for (const auto& member : object) {
    const std::string_view key = member.key();
    const SchemaField* field = fields.Find(key);
    if (field == nullptr) {
      out.problems.push_back(Below(table, key) + ": not in the channel's schema");
      continue;
    }
    // Uses the schema's name and not the key, which for a table may end in '/'.
    std::string path = Below(table, field->name);
    if (field->IsTable()) {
      if (const json::object* nested = member.value().if_object()) {
        DecodeObject(*nested, field->table, path, out);
      } else {
        out.problems.push_back(path + ": expected a table (a JSON object), found " +
                               Shown(member.value()));
      }
      continue;
    }
    // Only the full path of a value is checked; a table's path is checked as part of the paths
    // below it.
    if (auto problem = wire::CheckPath(path, false)) {
      out.problems.push_back(path + ": " + *problem);
      continue;
    }
    std::shared_ptr<Value> value = wire::ValueFromJson(field->type, member.value());
    if (!value) {
      out.problems.push_back(path + ": expected " +
                             std::string{wire::AcceptedJsonFor(field->type)} + ", found " +
                             Shown(member.value()));
      continue;
    }
    // The path is moved last, since the problem lines above still need it.
    out.entries.push_back({std::move(path), std::move(value)});
  }
}

}  // namespace

DecodedPayload PayloadDecoder::Decode(std::string_view topic, const FieldTree& fields,
                                      std::string_view payload) {
  DecodedPayload out;
  const std::string table = wire::NormalizePath(topic);
  json::value message;
  std::string error;
  if (!m_parser.Parse(payload, message, error)) {
    out.problems.push_back(std::string{topic} + ": the message is not valid JSON: " + error);
    return out;
  }
  if (const json::object* object = message.if_object()) {
    DecodeObject(*object, fields, table, out);
  } else {
    out.problems.push_back(std::string{topic} + ": the message is not a JSON object");
  }
  return out;
}

}  // namespace ostrel::detail::replay
