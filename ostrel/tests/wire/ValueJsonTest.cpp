// Values to and from JSON as both ends of the protocol write and read them: the double
// writer in its two forms, its round trip through the exact reader, and what each type
// accepts.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include <boost/json/value.hpp>

#include "wire/ExactJson.h"
#include "wire/ValueJson.h"

namespace ostrel::detail::wire {
namespace {

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(WireDoubles, WrittenInShortestRoundTripForm) {
  const struct {
    double value;
    const char* marked;
    const char* plain;
  } cases[] = {
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0.0"},
      {1.0, "1.0", "1"},
      {-7.0, "-7.0", "-7"},
      {-2.5, "-2.5", "-2.5"},
      {0.1, "0.1", "0.1"},
      {1e-310, "1e-310", "1e-310"},
      {5e-324, "5e-324", "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {1e21, "1e+21", "1e+21"},
      {123456.0, "123456.0", "123456"},
      {std::nan(""), "\"NaN\"", "\"NaN\""},
      {HUGE_VAL, "\"Infinity\"", "\"Infinity\""},
      {-HUGE_VAL, "\"-Infinity\"", "\"-Infinity\""},
  };
  for (const auto& c : cases) {
    std::string marked;
    AppendDouble(marked, c.value);
    EXPECT_EQ(marked, c.marked);
    std::string plain;
    AppendDouble(plain, c.value, IntegralForm::kPlain);
    EXPECT_EQ(plain, c.plain);
  }
}

TEST(WireDoubles, EveryFiniteDoubleReadsBackBitExactly) {
  // Random bit patterns cover subnormals and the extremes of the exponent; Boost.JSON's own
  // parser gets some of these one unit in the last place wrong.
  std::mt19937_64 rng{12345};
  int checked = 0;
  while (checked < 20000) {
    const std::uint64_t bits = rng();
    const double d = std::bit_cast<double>(bits);
    if (!std::isfinite(d)) continue;
    ++checked;
    std::string text;
    AppendDouble(text, d);
    boost::json::value v;
    std::string error;
    ASSERT_TRUE(ParseJsonExact(text, v, error)) << text << ": " << error;
    ASSERT_TRUE(v.is_double()) << text;
    ASSERT_EQ(Bits(v.get_double()), bits) << text;
  }
}

TEST(WireValues, EachTypeAcceptsItsOwnJsonOnly) {
  // `shown` is the value written back in the marked form; nullptr where it is refused.
  const struct {
    OSTREL_Type type;
    const char* json;
    const char* shown;
  } cases[] = {
      {OSTREL_BOOLEAN, "false", "false"},
      {OSTREL_BOOLEAN, "1", nullptr},
      {OSTREL_BOOLEAN, "\"true\"", nullptr},
      {OSTREL_DOUBLE, "3", "3.0"},
      {OSTREL_DOUBLE, "-0", "-0.0"},
      {OSTREL_DOUBLE, "18446744073709551615", "18446744073709551616.0"},
      {OSTREL_DOUBLE, "2.5e-308", "2.5e-308"},
      {OSTREL_DOUBLE, "\"NaN\"", "\"NaN\""},
      {OSTREL_DOUBLE, "\"-Infinity\"", "\"-Infinity\""},
      {OSTREL_DOUBLE, "\"infinity\"", nullptr},
      {OSTREL_DOUBLE, "true", nullptr},
      {OSTREL_DOUBLE, "null", nullptr},
      {OSTREL_STRING, R"("\u00e9\n")", "\"\xc3\xa9\\n\""},
      {OSTREL_STRING, "[\"x\"]", nullptr},
      {OSTREL_STRING, "7", nullptr},
      {OSTREL_UNASSIGNED, "null", nullptr},
  };
  for (const auto& c : cases) {
    boost::json::value json;
    std::string error;
    ASSERT_TRUE(ParseJsonExact(c.json, json, error)) << c.json << ": " << error;
    const auto value = ValueFromJson(c.type, json);
    if (c.shown == nullptr) {
      EXPECT_EQ(value, nullptr) << c.json << " as " << TypeName(c.type);
      continue;
    }
    ASSERT_NE(value, nullptr) << c.json << " as " << TypeName(c.type);
    EXPECT_EQ(value->type(), c.type) << c.json;
    std::string shown;
    AppendValue(shown, *value);
    EXPECT_EQ(shown, c.shown) << c.json;
  }
}

}  // namespace
}  // namespace ostrel::detail::wire
