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

/// `text` as a JSON string literal, quoted and escaped; bytes that are not UTF-8 are
/// written repaired, as RepairUtf8 says.
OSTREL_CLIENT_API std::string QuoteJson(std::string_view text);

/// Whether `text` is valid UTF-8, as every path and string the table holds is (a path that
/// is not is refused; docs/protocol.md, "Text").
OSTREL_CLIENT_API bool IsValidUtf8(std::string_view text);
/// `text` as the table holds a string that is not valid UTF-8: each maximal subpart of a bad
/// sequence replaced by U+FFFD. Valid text comes back unchanged.
OSTREL_CLIENT_API std::string RepairUtf8(std::string_view text);

/// `value` as the protocol writes it: true/false, a JSON number (a JSON string "NaN",
/// "Infinity" or "-Infinity" for the non-finite doubles) or a JSON string; "null" for an
/// unassigned value.
OSTREL_CLIENT_API std::string ValueToJson(const Value& value);

}  // namespace ostrel::client
