#include "wire/ExactJson.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>

namespace ostrel::detail::wire {
namespace {

namespace json = boost::json;

// The double that the number text `text` names, rounded correctly; `parsed` is Boost.JSON's
// own reading of it. `outOfRange` counts the numbers that no double holds.
double ExactDouble(const std::string& text, double parsed, std::size_t& outOfRange) {
  if (const auto exact = DoubleInRange(text)) return *exact;
  ++outOfRange;
  // Out of range: the magnitude rounds to infinity or to zero, and Boost.JSON's reading is
  // on the right side of 1 either way (it is at worst a few units in the last place off).
  const double magnitude = std::fabs(parsed) >= 1.0 ? HUGE_VAL : 0.0;
  return text.starts_with('-') ? -magnitude : magnitude;
}

// Builds the value as Boost.JSON's own parser does, except that doubles are converted from
// their text with std::from_chars.
class ExactHandler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack stack;
  /// The numbers of the document out of a double's range.
  std::size_t outOfRange = 0;

  bool on_document_begin(json::error_code&) {
    // A document that ended inside a number (an error) left its text here.
    m_number.clear();
    outOfRange = 0;
    return true;
  }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t n, json::error_code&) {
    stack.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    stack.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    stack.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    stack.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    stack.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    m_number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view s, json::error_code&) {
    m_number.append(s.data(), s.size());
    // "-0" is an integer to JSON's grammar but negative zero to a double: keep its sign.
    if (i == 0 && m_number.starts_with('-')) {
      stack.push_double(-0.0);
    } else {
      stack.push_int64(i);
    }
    m_number.clear();
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    m_number.clear();
    stack.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    m_number.append(s.data(), s.size());
    stack.push_double(ExactDouble(m_number, d, outOfRange));
    m_number.clear();
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  // The text of the number being read, when the parser hands it over in parts.
  std::string m_number;
};

using ExactParser = json::basic_parser<ExactHandler>;

// One document through `parser`, built in `storage`; its numbers out of range go to
// `outOfRange`.
bool ParseWith(ExactParser& parser, const json::storage_ptr& storage, std::string_view text,
               json::value& out, std::string& error, std::vector<OutOfRangeNumber>& outOfRange) {
  outOfRange.clear();
  try {
    // A parse that threw half way leaves the parser and the stack mid-document.
    parser.reset();
    parser.handler().stack.reset(storage);
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used < text.size()) ec = json::error::extra_data;
    if (ec) {
      error = ec.message();
      return false;
    }
    if (const std::size_t count = parser.handler().outOfRange; count > 0) {
      // Rare, and so found by a second reading rather than by following every document.
      outOfRange = FindOutOfRangeNumbers(text);
      if (outOfRange.size() != count) {
        error = "not enough memory to read the document";
        return false;
      }
    }
    // `out` takes the storage first: a value moved into one of other storage is copied.
    out = json::value(storage);
    out = parser.handler().stack.release();
    return true;
  } catch (const std::exception& e) {
    // The value stack throws when memory runs out or a string passes Boost.JSON's limits.
    error = e.what();
    return false;
  }
}

json::parse_options DepthOptions(std::size_t maxDepth) {
  json::parse_options options;
  options.max_depth = maxDepth;
  return options;
}

}  // namespace

bool ParseJsonExact(std::string_view text, json::value& out, std::string& error,
                    std::vector<OutOfRangeNumber>* outOfRange, std::size_t maxDepth) {
  ExactParser parser{DepthOptions(maxDepth)};
  std::vector<OutOfRangeNumber> found;
  const bool parsed = ParseWith(parser, {}, text, out, error, found);
  if (outOfRange != nullptr) *outOfRange = std::move(found);
  return parsed;
}

struct ExactJsonParser::Impl {
  // Enough for the documents of ordinary requests, so that they never reach the heap.
  alignas(std::max_align_t) unsigned char first[4096];
  // Made anew for every document: release() would keep the resource's growing block
  // size, so that every larger message would ask for twice the memory of the one before.
  std::optional<json::monotonic_resource> memory;
  explicit Impl(std::size_t maxDepth) : parser{DepthOptions(maxDepth)} {}
  ExactParser parser;
  std::vector<OutOfRangeNumber> outOfRange;
};

ExactJsonParser::ExactJsonParser(std::size_t maxDepth) : m_impl{std::make_unique<Impl>(maxDepth)} {}

ExactJsonParser::~ExactJsonParser() = default;

bool ExactJsonParser::Parse(std::string_view text, json::value& out, std::string& error) {
  // The previous document is gone (the caller's promise): its memory is used again.
  out = json::value{};
  m_impl->memory.emplace(m_impl->first, sizeof m_impl->first);
  return ParseWith(m_impl->parser, json::storage_ptr{&*m_impl->memory}, text, out, error,
                   m_impl->outOfRange);
}

const std::vector<OutOfRangeNumber>& ExactJsonParser::OutOfRange() const noexcept {
  return m_impl->outOfRange;
}

}  // namespace ostrel::detail::wire
