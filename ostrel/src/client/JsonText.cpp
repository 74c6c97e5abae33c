#include "ostrel/client/JsonText.h"

#include "wire/Utf8.h"
#include "wire/ValueJson.h"

namespace ostrel::client {

// What the client sends and tools print is the shortest text ("3" for 3.0); only negative
// zero is marked, since a reader that keeps integers as integers would lose its sign.
using ostrel::detail::wire::IntegralForm;

std::string FormatDouble(double value) {
  std::string text;
  ostrel::detail::wire::AppendDoubleText(text, value, IntegralForm::kPlain);
  return text;
}

std::string QuoteJson(std::string_view text) {
  std::string json;
  ostrel::detail::wire::AppendString(json, text);
  return json;
}

bool IsValidUtf8(std::string_view text) { return ostrel::detail::wire::IsValidUtf8(text); }

std::string RepairUtf8(std::string_view text) { return ostrel::detail::wire::RepairUtf8(text); }

std::string ValueToJson(const Value& value) {
  std::string json;
  ostrel::detail::wire::AppendValue(json, value, IntegralForm::kPlain);
  return json;
}

}  // namespace ostrel::client
