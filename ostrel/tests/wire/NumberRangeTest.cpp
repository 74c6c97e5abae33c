// Which numbers a double holds, and where in a document those it cannot hold are.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "wire/ExactJson.h"
#include "wire/NumberRange.h"

namespace ostrel::detail::wire {
namespace {

// Comparing bit patterns tells -0.0 from 0.0, which == treats as equal.
std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// The comparison is by bits, so a zero must keep its sign and a subnormal must be the exact one.
// ASSERT_TRUE ends the test before an empty result could be dereferenced.
TEST(NumberRange, EveryNumberADoubleHoldsIsInRangeRoundedExactly) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"0", 0.0},
      {"-0.0", -0.0},
      {"0e-999999", 0.0},
      {"5e-324", 5e-324},
      {"-5e-324", -5e-324},
      // Just above half the smallest subnormal: rounds up to it, so it is held.
      {"2.4703282292062328e-324", 5e-324},
      {"2.2250738585072014e-308", DBL_MIN},
      {"1.7976931348623157e308", DBL_MAX},
      // Still rounds down to the largest double.
      {"1.7976931348623158e308", DBL_MAX},
  };
  for (const auto& c : cases) {
    const auto read = DoubleInRange(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    EXPECT_EQ(Bits(*read), Bits(c.expected)) << c.text;
  }
}

TEST(NumberRange, NumbersNoDoubleHoldsAreOutOfRange) {
  // The last two are nonzero but lie below half of 5e-324 (about 2.47e-324), so they would round
  // to zero. With a final 8 instead of 7, the longer one rounds up and is in range.
  for (const char* text : {"1e400", "-1e400", "1.7976931348623159e308", "1e-400", "-1e-400",
                           "2.4703282292062327e-324", "2e-324"}) {
    EXPECT_FALSE(DoubleInRange(text).has_value()) << text;
  }
}

TEST(NumberRange, FoundWhereTheyAreWithTheirReason) {
  // This is 1e400 written out as 401 digits, so a number can be too large without having an
  // exponent.
  const std::string long400 = "1" + std::string(400, '0');
  const std::string document = R"({"value":1e400,"n":[1,2e-999,{"a/b~":[-1e309]}],"ok":0.5,)"
                               R"("big":)" +
                               long400 + "}";
  const std::vector<OutOfRangeNumber> found = FindOutOfRangeNumbers(document);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].pointer, "/value");
  EXPECT_EQ(found[0].text, "1e400");
  EXPECT_TRUE(found[0].tooLarge);
  EXPECT_EQ(found[1].pointer, "/n/1");
  EXPECT_FALSE(found[1].tooLarge);
  // The pointer escapes "~" as "~0" and "/" as "~1", so the key "a/b~" becomes "a~1b~0". The 2 and
  // the 0 around it are array indexes counted from zero.
  EXPECT_EQ(found[2].pointer, "/n/2/a~1b~0/0");
  EXPECT_EQ(found[2].text, "-1e309");
  EXPECT_TRUE(found[2].tooLarge);
  EXPECT_EQ(found[3].pointer, "/big");
  // A long number is reported by its first 40 characters and "...", which keeps the reason short.
  EXPECT_EQ(found[3].text, long400.substr(0, 40) + "...");

  EXPECT_EQ(OutOfRangeReason(found[0]),
            "1e400 is beyond the largest double (1.7976931348623157e308)");
  EXPECT_EQ(OutOfRangeReason(found[1]),
            "2e-999 is not zero but nearer to it than any double (the smallest is 5e-324)");
  // A number that is the whole document has the empty pointer.
  EXPECT_EQ(FindOutOfRangeNumbers("1e400").at(0).pointer, "");
  // The closing brace is missing: text that is not valid JSON yields no findings, even for a
  // number before the break.
  EXPECT_TRUE(FindOutOfRangeNumbers(R"({"value":1e400)").empty());
}

TEST(NumberRange, TheExactParserReportsThemForEachDocumentAnew) {
  ExactJsonParser parser;
  boost::json::value doc;
  std::string error;
  ASSERT_TRUE(parser.Parse(R"({"value":-1e400})", doc, error)) << error;
  ASSERT_EQ(parser.OutOfRange().size(), 1u);
  EXPECT_EQ(parser.OutOfRange()[0].pointer, "/value");
  // The document holds the rounded number, as before.
  EXPECT_EQ(doc.at("value").as_double(), -HUGE_VAL);
  doc = {};
  // The same parser is used again, so an entry left from the first document would show here.
  ASSERT_TRUE(parser.Parse(R"({"value":5e-324})", doc, error)) << error;
  EXPECT_TRUE(parser.OutOfRange().empty());

  // The stale entry must be gone afterwards: the list is replaced, not appended to.
  std::vector<OutOfRangeNumber> found{{"/stale", "1", false}};
  ASSERT_TRUE(ParseJsonExact(R"([1e-400])", doc, error, &found)) << error;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pointer, "/0");
}

}  // namespace
}  // namespace ostrel::detail::wire
