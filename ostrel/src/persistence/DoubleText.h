#pragma once

// Doubles as the persistence file writes them, bit for bit: finite values in their shortest
// round-trip form (as the protocol writes them, "1.0" marked as a double, "-0.0" keeping its
// sign, subnormals included), "Infinity" and "-Infinity", and NaN with its sign and payload:
// "NaN" and "-NaN" for the usual quiet NaN, "NaN(0x1)" and "-NaN(0x1)" naming the 52-bit
// fraction of any other.

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::detail::persistence {

/// Appends the text of `value`.
void AppendExactDouble(std::string& out, double value);

/// Reads `text` (all of it) as a double written by AppendExactDouble, or by a person as a
/// decimal number ("2", "-1.5e3"); nullopt when `text` is no such double or lies beyond a
/// double's range.
std::optional<double> ReadExactDouble(std::string_view text);

}  // namespace ostrel::detail::persistence
