/*
 * Converts table values to JSON text and parsed JSON back to values. Writing appends to the
 * caller's string, with AppendValue choosing AppendDouble or AppendString by type. Reading works
 * from the type the caller expects, never from the kind of JSON found, and a mismatch gives null.
 * Both directions use the same three constants for the non-finite names, so a change of spelling
 * stays in step.
 */
#include "wire/ValueJson.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <boost/json/serialize.hpp>

#include "wire/Utf8.h"

namespace ostrel::detail::wire {
namespace {

// The names of the doubles JSON has no number for, written and read alike.
constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "Infinity";
constexpr std::string_view kMinusInfinity = "-Infinity";

}  // namespace

void AppendDoubleText(std::string& out, double value, IntegralForm form) {
  // NaN and the infinities must leave before to_chars, which would spell them "nan" and "inf",
  // names ValueFromJson does not match.
  if (std::isnan(value)) {
    out += kNaN;
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? kInfinity : kMinusInfinity;
    return;
  }
  // The longest shortest-form double takes 24 characters, as in "-2.2250738585072014e-308", so
  // to_chars cannot run out of room and its error code needs no check.
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text{buf, static_cast<std::size_t>(result.ptr - buf)};
  out += text;
  if (text.find_first_of(".eE") != std::string_view::npos) return;
  // -0.0 compares equal to 0.0, so only signbit tells them apart. Here 3.0 has given "3", which
  // becomes "3.0" when marked and stays "3" when plain; -0.0 has given "-0" and gets ".0" in both
  // forms.
  const bool negativeZero = value == 0.0 && std::signbit(value);
  if (form == IntegralForm::kMarked || negativeZero) out += ".0";
}

void AppendDouble(std::string& out, double value, IntegralForm form) {
  if (std::isfinite(value)) {
    AppendDoubleText(out, value, form);
    return;
  }
  out += '"';
  AppendDoubleText(out, value, form);
  out += '"';
}

void AppendString(std::string& out, std::string_view text) {
  // The table holds valid UTF-8 only; a text built from elsewhere (a file name in a
  // message, say) is repaired here, so that no frame written with it can break.
  if (!IsValidUtf8(text)) {
    const std::string repaired = RepairUtf8(text);
    out += boost::json::serialize(boost::json::string_view{repaired.data(), repaired.size()});
    return;
  }
  out += boost::json::serialize(boost::json::string_view{text.data(), text.size()});
}

void AppendValue(std::string& out, const Value& value, IntegralForm form) {
  switch (value.type()) {
    case OSTREL_BOOLEAN:
      out += value.GetBoolean() ? "true" : "false";
      return;
    case OSTREL_DOUBLE:
      AppendDouble(out, value.GetDouble(), form);
      return;
    case OSTREL_STRING:
      AppendString(out, value.GetString());
      return;
    case OSTREL_UNASSIGNED:
      break;
  }
  out += "null";
}

std::optional<double> NumberFromJson(const boost::json::value& json) noexcept {
  // The parser keeps 1.0 as a double, 1 as an int64 and 2^63 as a uint64, so a double written
  // plain comes back through one of the integer branches.
  if (json.is_double()) return json.get_double();
  if (json.is_int64()) return static_cast<double>(json.get_int64());
  if (json.is_uint64()) return static_cast<double>(json.get_uint64());
  return std::nullopt;
}

std::shared_ptr<Value> ValueFromJson(OSTREL_Type type, const boost::json::value& json) {
  switch (type) {
    case OSTREL_BOOLEAN:
      if (json.is_bool()) return Value::MakeBoolean(json.get_bool());
      return nullptr;
    case OSTREL_DOUBLE:
      if (const auto number = NumberFromJson(json)) return Value::MakeDouble(*number);
      if (json.is_string()) {
        // The match is exact: "nan", "+Infinity" or a quoted number such as "1.5" falls through to
        // null.
        const std::string_view name = json.get_string();
        if (name == kNaN) return Value::MakeDouble(std::numeric_limits<double>::quiet_NaN());
        if (name == kInfinity) return Value::MakeDouble(std::numeric_limits<double>::infinity());
        if (name == kMinusInfinity) {
          return Value::MakeDouble(-std::numeric_limits<double>::infinity());
        }
      }
      return nullptr;
    case OSTREL_STRING:
      if (json.is_string()) return Value::MakeString(std::string_view{json.get_string()});
      return nullptr;
    case OSTREL_UNASSIGNED:
      break;
  }
  return nullptr;
}

std::string_view AcceptedJsonFor(OSTREL_Type type) noexcept {
  switch (type) {
    case OSTREL_BOOLEAN:
      return "true or false";
    case OSTREL_DOUBLE:
      return R"(a number or "NaN", "Infinity", "-Infinity")";
    case OSTREL_STRING:
      return "a JSON string";
    case OSTREL_UNASSIGNED:
      break;
  }
  return "nothing";
}

}  // namespace ostrel::detail::wire
