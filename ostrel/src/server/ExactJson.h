#pragma once

// JSON parsing that reads every number with correct rounding.
//
// Boost.JSON 1.81's own parser may be one unit in the last place off for some doubles, which
// would break the protocol's promise that a double round-trips bit-exactly. This parser
// lets Boost.JSON do all the work except turning number text into a double.

#include <string_view>

#include <boost/json/value.hpp>

namespace ostrel::detail::server {

/// Parses one JSON document. On failure returns null and sets `ec`.
boost::json::value ParseJsonExact(std::string_view text, boost::system::error_code& ec);

}  // namespace ostrel::detail::server
