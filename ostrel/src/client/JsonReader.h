#pragma once

// Parses JSON text into a Boost.JSON value with every number read exactly: Boost.JSON's own
// parser may round a double's last digit, which would break the protocol's promise that a
// double arrives bit for bit as it was written.

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace ostrel::client::detail {

/// Parses `text` (one JSON document, nothing after it). Returns false and sets `error` to a
/// one-line reason when it is not valid JSON.
bool ParseJsonExact(std::string_view text, boost::json::value& out, std::string& error);

}  // namespace ostrel::client::detail
