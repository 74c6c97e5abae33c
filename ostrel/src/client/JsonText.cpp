#include "ostrel/client/JsonText.h"

#include <charconv>
#include <cmath>

#include <boost/json/serialize.hpp>

namespace ostrel::client {

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // A reader that keeps integers as integers would lose the sign of "-0".
  if (value == 0.0 && std::signbit(value)) return "-0.0";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string QuoteJson(std::string_view text) {
  return boost::json::serialize(boost::json::string_view{text.data(), text.size()});
}

std::string ValueToJson(const Value& value) {
  switch (value.type()) {
    case OSTREL_BOOLEAN:
      return value.GetBoolean() ? "true" : "false";
    case OSTREL_DOUBLE: {
      const double d = value.GetDouble();
      if (std::isfinite(d)) return FormatDouble(d);
      return '"' + FormatDouble(d) + '"';
    }
    case OSTREL_STRING:
      return QuoteJson(value.GetString());
    case OSTREL_UNASSIGNED:
      break;
  }
  return "null";
}

}  // namespace ostrel::client
