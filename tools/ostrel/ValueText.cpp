/*
 * Converts between terminal text and typed values. ParseValueText chooses a parser by the
 * requested type and returns null for text that does not fit, while FormatValueText goes the other
 * way by the value's own type. Booleans and numbers are matched on a lower-cased copy; strings
 * keep their case.
 */
#include "ValueText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "ostrel/client/JsonText.h"

namespace ostrel::cli {
namespace {

std::string Lower(std::string_view text) {
  std::string lower{text};
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::shared_ptr<Value> ParseBoolean(std::string_view text) {
  const std::string word = Lower(text);
  if (word == "true" || word == "1" || word == "on") return Value::MakeBoolean(true);
  if (word == "false" || word == "0" || word == "off") return Value::MakeBoolean(false);
  return nullptr;
}

std::shared_ptr<Value> ParseDouble(std::string_view text) {
  const std::string word = Lower(text);
  // from_chars reads "inf", "infinity" and "nan" but no leading '+'.
  std::string_view digits = word;
  // "+5" becomes "5". A lone "+" is too short to strip and "++5" still starts with a plus
  // afterwards, so the next line refuses both.
  if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return nullptr;
  double value = 0.0;
  const char* last = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), last, value);
  // Both tests are needed: "12abc" parses as 12 without an error, but `ptr` stops at the 'a'.
  if (ec == std::errc{} && ptr == last) return Value::MakeDouble(value);
  // Anything else is refused, out-of-range text such as 1e999 too: storing an infinity or a
  // zero instead would surprise.
  return nullptr;
}

}  // namespace

std::shared_ptr<Value> ParseValueText(OSTREL_Type type, std::string_view text) {
  switch (type) {
    case OSTREL_BOOLEAN:
      return ParseBoolean(text);
    case OSTREL_DOUBLE:
      return ParseDouble(text);
    case OSTREL_STRING:
      return Value::MakeString(text);
    case OSTREL_UNASSIGNED:
      break;
  }
  return nullptr;
}

std::string FormatValueText(const Value& value, bool quoteStrings) {
  switch (value.type()) {
    case OSTREL_BOOLEAN:
      return value.GetBoolean() ? "true" : "false";
    case OSTREL_DOUBLE:
      return client::FormatDouble(value.GetDouble());
    case OSTREL_STRING:
      return quoteStrings ? client::QuoteJson(value.GetString()) : std::string{value.GetString()};
    case OSTREL_UNASSIGNED:
      break;
  }
  return "(none)";
}

}  // namespace ostrel::cli
