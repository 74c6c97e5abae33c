#pragma once

// How the protocol writes values as JSON text, for tools that print what a client receives
// in the same form the server sends it.

#include <string>
#include <string_view>

#include "ostrel/Value.h"
#include "ostrel/client/Export.h"

namespace ostrel::client {

/// The shortest text that reads back as exactly `value` ("0.1", "1e+300", "-0.0"), or
/// "NaN", "Infinity", "-Infinity" for the non-finite ones. Negative zero keeps its sign.
OSTREL_CLIENT_API std::string FormatDouble(double value);

/// `text` as a JSON string literal, quoted and escaped.
OSTREL_CLIENT_API std::string QuoteJson(std::string_view text);

/// `value` as the protocol writes it: true/false, a JSON number (a JSON string "NaN",
/// "Infinity" or "-Infinity" for the non-finite doubles) or a JSON string; "null" for an
/// unassigned value.
OSTREL_CLIENT_API std::string ValueToJson(const Value& value);

}  // namespace ostrel::client
