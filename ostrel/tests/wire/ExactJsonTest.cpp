// The numbers Boost.JSON's own parser gets wrong or leaves to us, read through the exact
// reader: each must come out as the correctly rounded double, sign included.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include <boost/json/value.hpp>

#include "wire/ExactJson.h"

namespace ostrel::detail::wire {
namespace {

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(ExactJson, NumbersReadAsTheCorrectlyRoundedDouble) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"-0", -0.0},
      {"-0.0", -0.0},
      // Boost.JSON reads this as NaN.
      {"0e999999", 0.0},
      // Just above half the smallest subnormal: rounds up to it, not down to zero.
      {"2.4703282292062328e-324", 5e-324},
      {"1.7976931348623158e308", DBL_MAX},
      // Beyond the range of a double: infinity or zero, keeping the sign.
      {"1.7976931348623159e308", HUGE_VAL},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
  };
  for (const auto& c : cases) {
    boost::json::value v;
    std::string error;
    ASSERT_TRUE(ParseJsonExact(c.text, v, error)) << c.text << ": " << error;
    ASSERT_TRUE(v.is_double()) << c.text;
    EXPECT_EQ(Bits(v.get_double()), Bits(c.expected)) << c.text;
  }
}

TEST(ExactJson, IntegersStayIntegers) {
  boost::json::value v;
  std::string error;
  ASSERT_TRUE(ParseJsonExact(R"([0,-7,18446744073709551615])", v, error)) << error;
  const boost::json::array& a = v.as_array();
  EXPECT_TRUE(a[0].is_int64() && a[0].get_int64() == 0);
  EXPECT_TRUE(a[1].is_int64() && a[1].get_int64() == -7);
  EXPECT_TRUE(a[2].is_uint64());
}

TEST(ExactJson, InvalidTextIsOneLineReasonAndNoValue) {
  for (const char* text : {"", "{\"a\":", "{} {}", "[1,]", "1e99999999999999999999"}) {
    boost::json::value v = "untouched";
    std::string error;
    EXPECT_FALSE(ParseJsonExact(text, v, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(v, "untouched") << text;
  }
}

}  // namespace
}  // namespace ostrel::detail::wire
