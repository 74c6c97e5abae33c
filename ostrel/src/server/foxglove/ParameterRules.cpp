/*
 * Decides whether one client-supplied value may replace what an entry holds, and builds the new
 * Value when it may. DecideSet goes from the entry to the value: existence, writability, presence
 * and shape of the value, then the match with the held type. The first check that fails supplies
 * the refusal text. Nothing is stored or applied here; the caller receives either a Value or a
 * reason.
 */
#include "server/foxglove/ParameterRules.h"

#include <limits>

namespace ostrel::detail::server::foxglove {
namespace {

using Kind = GivenValue::Kind;

// An out-of-range number is still called a number, so sending one to a boolean entry reads "holds
// a boolean, not a number".
std::string_view KindName(const GivenValue& v) {
  switch (v.kind) {
    case Kind::kNumber:
    case Kind::kOutOfRange:
      return "a number";
    case Kind::kBoolean:
      return "a boolean";
    case Kind::kString:
      return "a string";
    case Kind::kArray:
      return "an array";
    case Kind::kObject:
      return "an object";
    case Kind::kNull:
      return "null";
    case Kind::kMissing:
      break;
  }
  return "nothing";
}

std::string_view HeldName(OSTREL_Type type) {
  switch (type) {
    case OSTREL_BOOLEAN:
      return "a boolean";
    case OSTREL_DOUBLE:
      return "a number";
    case OSTREL_STRING:
      return "a string";
    case OSTREL_UNASSIGNED:
      break;
  }
  return "no value";
}

// The match is exact: "nan" or "1.5" gives nullopt, which DecideSet turns into a mismatch.
std::optional<double> NonFinite(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

}  // namespace

std::variant<std::shared_ptr<Value>, Refusal> DecideSet(std::string_view path,
                                                        const std::optional<HeldEntry>& held,
                                                        const ParameterSetting& setting) {
  const std::string name{path};
  if (!held || held->type == OSTREL_UNASSIGNED) {
    return Refusal{"no parameter " + name + " (this endpoint never makes entries)"};
  }
  if (!held->writable) {
    return Refusal{name + " is not writable: it is published, not taken from clients"};
  }
  const GivenValue& v = setting.value;
  if (v.kind == Kind::kMissing) {
    return Refusal{name + " needs a value (parameters cannot be unset)"};
  }
  // An array hint is enough to refuse, whatever kind the value has. An absent hint compares
  // unequal to both names and passes on.
  if (v.kind == Kind::kArray || setting.type == "float64_array" || setting.type == "byte_array") {
    return Refusal{name + " holds " + std::string{HeldName(held->type)} + ", arrays are not taken"};
  }
  const auto mismatch = [&] {
    return Refusal{name + " holds " + std::string{HeldName(held->type)} + ", not " +
                   std::string{KindName(v)}};
  };
  // A break means the client's hint rules the value out and leads to the refusal below the switch;
  // mismatch() means the value's own kind is wrong. A double entry given "NaN" with hint "float64"
  // is set, but with another hint it is refused by type.
  switch (held->type) {
    case OSTREL_DOUBLE:
      if (setting.type && *setting.type != "float64") break;
      if (v.kind == Kind::kNumber) return Value::MakeDouble(v.number);
      if (v.kind == Kind::kOutOfRange) return Refusal{name + " is not set: " + v.text};
      if (v.kind == Kind::kString) {
        if (const auto special = NonFinite(v.text)) return Value::MakeDouble(*special);
      }
      return mismatch();
    case OSTREL_BOOLEAN:
      // Once the array hints are gone, a boolean or string entry accepts no hint at all, only its
      // absence.
      if (setting.type) break;
      if (v.kind == Kind::kBoolean) return Value::MakeBoolean(v.boolean);
      return mismatch();
    case OSTREL_STRING:
      if (setting.type) break;
      if (v.kind == Kind::kString) return Value::MakeString(v.text);
      return mismatch();
    case OSTREL_UNASSIGNED:
      break;
  }
  return Refusal{name + " holds " + std::string{HeldName(held->type)} + ", not type " +
                 setting.type.value_or("?")};
}

}  // namespace ostrel::detail::server::foxglove
