/*
 * Turns entries into the tool's output: sorted, as aligned columns, or as JSON objects put
 * together by hand. The column widths are state that only grows, so an entry has to go through
 * Widen before Line prints it, or its text may push the later columns out of place. PrintTable
 * therefore goes over the entries twice, while EntryJson needs no such preparation.
 */
#include "Output.h"

#include <algorithm>

#include "NaturalOrder.h"
#include "ValueText.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::cli {
namespace {

constexpr std::string_view kGap = "  ";

std::string Padded(std::string text, std::size_t width) {
  // The width counts bytes, as Widen does; text already that wide comes back whole, never cut.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void SortByPath(std::vector<client::EntryValue>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const client::EntryValue& a, const client::EntryValue& b) {
              return NaturalLess{}(a.path, b.path);
            });
}

void TableColumns::Widen(const std::vector<client::EntryValue>& entries) {
  for (const auto& e : entries) Widen(e);
}

void TableColumns::Widen(const client::EntryValue& entry) {
  m_path = std::max(m_path, entry.path.size());
  m_type = std::max(m_type, TypeName(entry.type).size());
  m_value = std::max(m_value, FormatValueText(*entry.value, true).size());
}

std::string TableColumns::Line(const client::EntryValue& entry) const {
  std::string line = Padded(entry.path, m_path);
  line += kGap;
  line += Padded(std::string{TypeName(entry.type)}, m_type);
  line += kGap;
  const std::string value = FormatValueText(*entry.value, true);
  // What the entry is besides its value, after it: "writable", "persistent".
  std::string notes;
  if (entry.writable.value_or(false)) notes = "writable";
  if (entry.persistent) notes += notes.empty() ? "persistent" : " persistent";
  // The value is padded only when notes follow it, since padding a last column would leave
  // trailing spaces.
  if (notes.empty()) {
    line += value;
  } else {
    line += Padded(value, m_value);
    line += kGap;
    line += notes;
  }
  return line;
}

void PrintTable(std::ostream& out, const std::vector<client::EntryValue>& entries) {
  TableColumns columns;
  columns.Widen(entries);
  for (const auto& e : entries) out << columns.Line(e) << '\n';
}

std::string EntryJson(const client::EntryValue& entry, std::string_view event) {
  std::string json = "{";
  if (!event.empty()) {
    json += R"("event":)" + client::QuoteJson(event) + ",";
  }
  json += R"("path":)" + client::QuoteJson(entry.path);
  json += R"(,"type":")" + std::string{TypeName(entry.type)} + '"';
  json += R"(,"value":)" + client::ValueToJson(*entry.value);
  // An unset `writable` is left out, so a JSON reader can tell unknown from false; the table shows
  // neither.
  if (entry.writable) json += std::string{R"(,"writable":)"} + (*entry.writable ? "true" : "false");
  if (entry.persistent) json += R"(,"persistent":true)";
  json += '}';
  return json;
}

}  // namespace ostrel::cli
