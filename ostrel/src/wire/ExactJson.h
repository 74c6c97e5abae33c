#pragma once

// JSON parsing that reads every number with correct rounding, shared by the server and the
// client side of the protocol.
//
// Boost.JSON 1.81's own parser may be one unit in the last place off for some doubles (and
// reads "0e999999" as NaN), which would break the protocol's promise that a double arrives
// bit for bit as it was written. This parser lets Boost.JSON do all the work except turning
// number text into a double.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "wire/NumberRange.h"

namespace ostrel::detail::wire {

/// How deeply arrays and objects may nest in a document: Boost.JSON's own limit, enough for
/// the protocol's messages.
inline constexpr std::size_t kDefaultJsonDepth = 32;

/// Parses `text`: one JSON document, nothing after it. Numbers with a fraction or an
/// exponent, and "-0", become doubles rounded as IEEE 754 says (out of a double's range:
/// infinity, or zero with the number's sign; those numbers go to `outOfRange` when given,
/// which is empty otherwise). Returns false and sets `error` to a one-line reason when
/// `text` is not valid JSON, nests deeper than `maxDepth` or cannot be held in memory; never
/// throws.
bool ParseJsonExact(std::string_view text, boost::json::value& out, std::string& error,
                    std::vector<OutOfRangeNumber>* outOfRange = nullptr,
                    std::size_t maxDepth = kDefaultJsonDepth);

/// ParseJsonExact for one message after another, as a connection reads them: the parser,
/// its stacks and the memory the document was built in are kept and reused, so that a
/// small message costs no allocation once the first has been read.
class ExactJsonParser {
 public:
  explicit ExactJsonParser(std::size_t maxDepth = kDefaultJsonDepth);
  ~ExactJsonParser();
  ExactJsonParser(const ExactJsonParser&) = delete;
  ExactJsonParser& operator=(const ExactJsonParser&) = delete;

  /// As ParseJsonExact. `out` lives in this parser's memory: it must be destroyed before
  /// the next Parse and before the parser.
  bool Parse(std::string_view text, boost::json::value& out, std::string& error);
  /// The numbers of the last document parsed that are out of a double's range (the
  /// document holds them as infinity or zero); almost always none.
  const std::vector<OutOfRangeNumber>& OutOfRange() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ostrel::detail::wire
