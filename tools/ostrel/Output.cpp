/*
 * Turns entries into text: aligned columns, a single unaligned line or a JSON object. The columns
 * need a first pass over all entries to find their widths, while the other two forms look at one
 * entry alone. All three dereference the entry's value, so it must be set.
 */
#include "Output.h"

#include <algorithm>

#include "ValueText.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::cli {
namespace {

constexpr std::string_view kGap = "  ";

// Pads on the right and never cuts longer text; the width counts bytes.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void PrintTable(std::ostream& out, const std::vector<client::EntryValue>& entries) {
  std::vector<std::string> values;
  values.reserve(entries.size());
  std::size_t pathWidth = 0;
  std::size_t typeWidth = 0;
  std::size_t valueWidth = 0;
  for (const auto& e : entries) {
    values.push_back(FormatValueText(*e.value, true));
    pathWidth = std::max(pathWidth, e.path.size());
    typeWidth = std::max(typeWidth, TypeName(e.type).size());
    valueWidth = std::max(valueWidth, values.back().size());
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    std::string line = Padded(e.path, pathWidth);
    line += kGap;
    line += Padded(std::string{TypeName(e.type)}, typeWidth);
    line += kGap;
    // What the entry is besides its value, after it: "writable", "persistent".
    std::string notes;
    if (e.writable.value_or(false)) notes = "writable";
    if (e.persistent) notes += notes.empty() ? "persistent" : " persistent";
    // The value is padded only when notes follow it, so a line without notes ends at its value
    // instead of in padding.
    if (notes.empty()) {
      line += values[i];
    } else {
      line += Padded(values[i], valueWidth);
      line += kGap;
      line += notes;
    }
    out << line << '\n';
  }
}

std::string EntryLine(const client::EntryValue& entry) {
  std::string line = entry.path;
  line += kGap;
  line += TypeName(entry.type);
  line += kGap;
  line += FormatValueText(*entry.value, true);
  return line;
}

std::string EntryJson(const client::EntryValue& entry, std::string_view event) {
  std::string json = "{";
  if (!event.empty()) {
    json += R"("event":)" + client::QuoteJson(event) + ",";
  }
  json += R"("path":)" + client::QuoteJson(entry.path);
  json += R"(,"type":")" + std::string{TypeName(entry.type)} + '"';
  json += R"(,"value":)" + client::ValueToJson(*entry.value);
  // Left out when unknown, so that a reader can tell unknown from false; the persistent mark below
  // is written only when it is set.
  if (entry.writable) json += std::string{R"(,"writable":)"} + (*entry.writable ? "true" : "false");
  if (entry.persistent) json += R"(,"persistent":true)";
  json += '}';
  return json;
}

}  // namespace ostrel::cli
