/*
 * Turns a whole JSON text into a json::value by driving Boost.JSON's push parser with a handler
 * that converts floating-point text itself. The parser checks the grammar and reports each piece,
 * and the handler pushes values onto a stack where a closing array or object folds its elements
 * into one, so a single root is left to release. Number text can arrive in pieces, gathered in a
 * buffer that must be empty again before the next number.
 */
#include "ExactJson.h"

#include <charconv>
#include <string>
#include <system_error>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/value_stack.hpp>

namespace ostrel::detail::server {
namespace json = boost::json;

namespace {

// Builds a json::value like Boost.JSON's own parser does, but collects the text of every
// floating-point number and converts it with std::from_chars, which rounds correctly.
class ExactHandler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack st;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  // The n members lie on the stack as key and value pairs; they are replaced by one object, which
  // then counts as a single element of its parent.
  bool on_object_end(std::size_t n, json::error_code&) {
    st.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    m_number.append(s.data(), s.size());
    return true;
  }
  // When the number came in pieces, `s` is only its tail, so the sign is looked for in m_number
  // first: "-" then "0" still gives -0.0.
  bool on_int64(std::int64_t i, json::string_view s, json::error_code&) {
    // "-0" is an integer to JSON's grammar but negative zero to a double: keep its sign.
    const bool negativeZero = i == 0 && (m_number.empty() ? s : json::string_view{m_number})
                                            .starts_with('-');
    m_number.clear();
    if (negativeZero) {
      st.push_double(-0.0);
    } else {
      st.push_int64(i);
    }
    return true;
  }
  // Reached for integers above the int64 range, such as 9223372036854775808. The value is already
  // exact, but text gathered from its parts must go, or it would prefix the next double.
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    m_number.clear();
    st.push_uint64(u);
    return true;
  }
  // The parser's own double is ignored. Returning false with `ec` set stops the parse, as for
  // 1e999.
  bool on_double(double, json::string_view s, json::error_code& ec) {
    m_number.append(s.data(), s.size());
    double exact = 0.0;
    const char* first = m_number.data();
    const char* last = first + m_number.size();
    auto [ptr, err] = std::from_chars(first, last, exact);
    m_number.clear();
    if (err != std::errc{} || ptr != last) {
      // The grammar was checked by the parser, so only an out-of-range exponent gets here.
      ec = json::error::exponent_overflow;
      return false;
    }
    st.push_double(exact);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    st.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  std::string m_number;
};

}  // namespace

json::value ParseJsonExact(std::string_view text, boost::system::error_code& ec) {
  json::basic_parser<ExactHandler> parser{json::parse_options{}};
  parser.handler().st.reset();
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops after one document, so for "{} x" the unused x becomes an error here.
  if (!ec && used < text.size()) ec = json::error::extra_data;
  if (ec) return nullptr;
  return parser.handler().st.release();
}

}  // namespace ostrel::detail::server
