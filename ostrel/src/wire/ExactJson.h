#pragma once

// JSON parsing that reads every number with correct rounding, shared by the server and the
// client side of the protocol.
//
// Boost.JSON 1.81's own parser may be one unit in the last place off for some doubles (and
// reads "0e999999" as NaN), which would break the protocol's promise that a double arrives
// bit for bit as it was written. This parser lets Boost.JSON do all the work except turning
// number text into a double.

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace ostrel::detail::wire {

/// Parses `text`: one JSON document, nothing after it. Numbers with a fraction or an
/// exponent, and "-0", become doubles rounded as IEEE 754 says (beyond the range of a
/// double: infinity, or zero with the number's sign). Returns false and sets `error` to a
/// one-line reason when `text` is not valid JSON or cannot be held in memory; never throws.
bool ParseJsonExact(std::string_view text, boost::json::value& out, std::string& error);

}  // namespace ostrel::detail::wire
