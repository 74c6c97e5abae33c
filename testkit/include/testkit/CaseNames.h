#pragma once

// Parameterised tests named by their cases, the same in every build. A case is a struct with
// a `name` member, or a tuple of such structs. CaseName gives the test's name from it
// (INSTANTIATE_TEST_SUITE_P's last argument; a tuple's names joined by '_'), and PrintTo,
// made visible by `using testkit::PrintTo;` in the namespace of the case's type, is what
// GoogleTest prints after "GetParam() =" instead of the struct's raw bytes, which differ
// from build to build and make every test's line hundreds of columns wide.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace testkit {

template <class T>
concept NamedCase = requires(const T& c) {
  std::string_view{c.name};
};

/// GoogleTest's printer for a named case: its name.
template <NamedCase T>
void PrintTo(const T& c, std::ostream* os) {
  *os << std::string_view{c.name};
}

/// The name generator of a parameterised test whose cases are named.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return Of(info.param);
  }

  template <NamedCase T>
  static std::string Of(const T& c) {
    return std::string{c.name};
  }
  template <NamedCase... T>
  static std::string Of(const std::tuple<T...>& cases) {
    return std::apply(
        [](const auto&... c) {
          std::string out;
          ((out += (out.empty() ? "" : "_"), out += c.name), ...);
          return out;
        },
        cases);
  }
};

}  // namespace testkit
