#pragma once

// Values as the protocol writes them in JSON and reads them back: booleans as true and
// false, strings as JSON strings, doubles in their shortest round-trip form and the
// non-finite ones as the JSON strings "NaN", "Infinity" and "-Infinity". Read with the
// exact parser (ExactJson.h), every double arrives bit for bit as it was written.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "ostrel/Value.h"

namespace ostrel::detail::wire {

/// How a double whose shortest form reads as an integer ("1", "-0") is written.
enum class IntegralForm {
  /// "1.0" and "-0.0": a double stays a double for any reader.
  kMarked,
  /// "1", and "-0.0" only for negative zero, whose sign a reader of integers would lose.
  kPlain,
};

/// Appends the text of a double: its shortest round-trip form, or NaN, Infinity, -Infinity
/// without quotes.
void AppendDoubleText(std::string& out, double value, IntegralForm form);
/// Appends a double as a JSON value: its text, with the non-finite names quoted.
void AppendDouble(std::string& out, double value, IntegralForm form = IntegralForm::kMarked);
/// Appends `text` as a quoted, escaped JSON string; bytes that are not UTF-8 are written
/// repaired (Utf8.h), so that the text stays JSON.
void AppendString(std::string& out, std::string_view text);
/// Appends a value's JSON form (boolean, number or string); "null" for an unassigned value.
void AppendValue(std::string& out, const Value& value, IntegralForm form = IntegralForm::kMarked);

/// Any JSON number as a double (integers beyond 2^53 rounded to the nearest); nullopt for
/// anything else.
std::optional<double> NumberFromJson(const boost::json::value& json) noexcept;
/// `json` read as a value of `type`: true or false for a boolean, a number or one of the
/// non-finite names for a double, a JSON string for a string. Null when `json` is not a value
/// of that type, or `type` is unassigned.
std::shared_ptr<Value> ValueFromJson(OSTREL_Type type, const boost::json::value& json);
/// What ValueFromJson accepts for `type`, as a message would say it: "true or false".
std::string_view AcceptedJsonFor(OSTREL_Type type) noexcept;

}  // namespace ostrel::detail::wire
