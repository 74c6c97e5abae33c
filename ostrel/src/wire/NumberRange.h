#pragma once

// Which JSON numbers a double can hold. A number beyond ±1.7976931348623157e308, or one that
// is not zero but nearer to it than half of 5e-324 (the smallest double, so that it rounds
// to zero), has no double: the exact parser reads it as infinity or zero with its sign, and
// the server refuses it wherever a client's number would become a value. Every other
// number, subnormals included, is read rounded correctly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::detail::wire {

/// The correctly rounded double of the JSON number text `text`; nullopt when it is out of a
/// double's range (or not a number).
std::optional<double> DoubleInRange(std::string_view text) noexcept;

/// A number of a document that is out of a double's range.
struct OutOfRangeNumber {
  /// Where it is, as a JSON Pointer (RFC 6901): "/value", "/parameters/2/value"; "" for a
  /// document that is the number.
  std::string pointer;
  /// The number as written, cut short (ending in "...") when very long.
  std::string text;
  /// Beyond the largest double, rather than nearer to zero than the smallest.
  bool tooLarge = false;
};

/// Every number of the JSON document `document` that is out of a double's range, in the
/// order written; empty for a document that is not valid JSON.
std::vector<OutOfRangeNumber> FindOutOfRangeNumbers(std::string_view document);

/// The one-line reason for refusing `number`: "1e400 is beyond the largest double
/// (1.7976931348623157e308)".
std::string OutOfRangeReason(const OutOfRangeNumber& number);

}  // namespace ostrel::detail::wire
