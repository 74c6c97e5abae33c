#include "wire/NumberRange.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>

namespace ostrel::detail::wire {
namespace {

namespace json = boost::json;

// The longest number text a reason quotes whole.
constexpr std::size_t kShownDigits = 40;

// Follows where the parser is in the document, as a JSON Pointer, and notes each number
// out of a double's range there. Builds no value: it runs only over documents already
// known to hold such a number.
class LocatingHandler {
 public:
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  std::vector<OutOfRangeNumber> found;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return Open(false); }
  bool on_object_end(std::size_t, json::error_code&) { return Close(); }
  bool on_array_begin(json::error_code&) { return Open(true); }
  bool on_array_end(std::size_t, json::error_code&) { return Close(); }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    m_key.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    m_key.append(s.data(), s.size());
    m_path.resize(m_levels.back().start);
    m_path += '/';
    // RFC 6901's escapes, so that a key holding '/' stays one step.
    for (const char c : m_key) {
      if (c == '~') {
        m_path += "~0";
      } else if (c == '/') {
        m_path += "~1";
      } else {
        m_path += c;
      }
    }
    m_key.clear();
    return true;
  }
  bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
  bool on_string(json::string_view, std::size_t, json::error_code&) { return Scalar(); }
  bool on_number_part(json::string_view s, json::error_code&) {
    m_number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, json::string_view, json::error_code&) { return Number(); }
  bool on_uint64(std::uint64_t, json::string_view, json::error_code&) { return Number(); }
  bool on_double(double parsed, json::string_view s, json::error_code&) {
    m_number.append(s.data(), s.size());
    if (!DoubleInRange(m_number)) {
      StepIntoArray();
      OutOfRangeNumber number;
      number.pointer = m_path;
      number.text =
          m_number.size() <= kShownDigits ? m_number : m_number.substr(0, kShownDigits) + "...";
      // Boost.JSON's own reading is at worst a few units in the last place off: on the
      // right side of 1 either way.
      number.tooLarge = std::fabs(parsed) >= 1.0;
      found.push_back(std::move(number));
    }
    return Number();
  }
  bool on_bool(bool, json::error_code&) { return Scalar(); }
  bool on_null(json::error_code&) { return Scalar(); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  struct Level {
    bool array = false;
    std::size_t next = 0;   // an array's index of the value that comes next
    std::size_t start = 0;  // the length of the path of the object or array itself
  };

  // A value inside an array is the step of its index.
  void StepIntoArray() {
    if (m_levels.empty() || !m_levels.back().array) return;
    m_path.resize(m_levels.back().start);
    m_path += '/';
    m_path += std::to_string(m_levels.back().next);
  }
  bool Open(bool array) {
    StepIntoArray();
    m_levels.push_back({array, 0, m_path.size()});
    return true;
  }
  bool Close() {
    m_levels.pop_back();
    return Scalar();
  }
  // A value has ended: an array's next one has the next index.
  bool Scalar() {
    if (!m_levels.empty() && m_levels.back().array) ++m_levels.back().next;
    return true;
  }
  bool Number() {
    m_number.clear();
    return Scalar();
  }

  std::vector<Level> m_levels;
  std::string m_path;
  std::string m_key;
  std::string m_number;
};

}  // namespace

std::optional<double> DoubleInRange(std::string_view text) noexcept {
  double value = 0.0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
}

std::vector<OutOfRangeNumber> FindOutOfRangeNumbers(std::string_view document) {
  try {
    json::basic_parser<LocatingHandler> parser{json::parse_options{}};
    json::error_code ec;
    parser.write_some(false, document.data(), document.size(), ec);
    if (ec) return {};
    return std::move(parser.handler().found);
  } catch (const std::exception&) {
    // Out of memory for the path or the list: the caller, who asked because there is
    // something to find, sees that nothing was found.
    return {};
  }
}

std::string OutOfRangeReason(const OutOfRangeNumber& number) {
  if (number.tooLarge) {
    return number.text + " is beyond the largest double (1.7976931348623157e308)";
  }
  return number.text + " is not zero but nearer to it than any double (the smallest is 5e-324)";
}

}  // namespace ostrel::detail::wire
