#pragma once

// Values as people type them on the command line and read them in a terminal.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/Value.h"

namespace ostrel::cli {

/// `text` read as a value of `type`: booleans accept true/false/1/0/on/off (any case);
/// doubles accept decimal and exponent forms and nan, inf, -inf, infinity (any case);
/// strings are taken as they are. Null when `text` is not a value of the type.
std::shared_ptr<Value> ParseValueText(OSTREL_Type type, std::string_view text);

/// `value` for a terminal: true/false, the shortest exact decimal (NaN, Infinity), and a
/// string as it is or, with `quoteStrings`, as a JSON string literal so that spaces and
/// control characters show.
std::string FormatValueText(const Value& value, bool quoteStrings);

}  // namespace ostrel::cli
