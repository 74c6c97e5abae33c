// How the tool reads values typed on the command line and shows values in a terminal.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ValueText.h"

namespace ostrel::cli {
namespace {

// Checks how typed text becomes a value of a requested type and how a value becomes text again.
// ParseValueText gives a result that tests false when the text does not fit the type, so each
// accepted case asserts the result before reading it. FormatValueText goes the other way, with a
// flag that chooses quoted strings.
TEST(ValueText, BooleansAcceptTheUsualWordsInAnyCase) {
  const struct {
    const char* text;
    bool expected;
  } accepted[] = {{"true", true},   {"TRUE", true},   {"1", true},  {"on", true},  {"On", true},
                  {"false", false}, {"False", false}, {"0", false}, {"off", false}};
  for (const auto& c : accepted) {
    auto value = ParseValueText(OSTREL_BOOLEAN, c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->GetBoolean(), c.expected) << c.text;
  }
  // The whole text must match: an extra letter, a leading space or a bare first letter is refused.
  for (const char* text : {"", "yes", "2", "truee", " true", "o"}) {
    EXPECT_FALSE(ParseValueText(OSTREL_BOOLEAN, text)) << '"' << text << '"';
  }
}

TEST(ValueText, DoublesAcceptNumbersAndNonFiniteWords) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double expected;
  } accepted[] = {{"0.5", 0.5},  {".5", 0.5},  {"-1e3", -1000.0}, {"+2", 2.0},
                  {"7", 7.0},    {"-0", -0.0}, {"inf", inf},      {"-Infinity", -inf},
                  {"+INF", inf}, {"0.1", 0.1}, {"5e-324", 5e-324}};
  for (const auto& c : accepted) {
    auto value = ParseValueText(OSTREL_DOUBLE, c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->GetDouble(), c.expected) << c.text;
    // -0.0 and 0.0 compare equal, so only the sign bit shows that "-0" kept its sign.
    EXPECT_EQ(std::signbit(value->GetDouble()), std::signbit(c.expected)) << c.text;
  }
  // NaN is unequal even to itself, so these words cannot join the table above.
  for (const char* text : {"nan", "NaN", "-nan"}) {
    auto value = ParseValueText(OSTREL_DOUBLE, text);
    ASSERT_TRUE(value) << text;
    EXPECT_TRUE(std::isnan(value->GetDouble())) << text;
  }
  // 1e999 overflows a double and is refused rather than read as infinity.
  for (const char* text : {"", "abc", "1.5x", " 1", "1 ", "0x10", "1e999", "++1", "+", "true"}) {
    EXPECT_FALSE(ParseValueText(OSTREL_DOUBLE, text)) << '"' << text << '"';
  }
}

TEST(ValueText, StringsAreTakenAsTheyAre) {
  for (const char* text : {"", "  spaced  ", "true", "1.5", "\xc3\xbc"}) {
    auto value = ParseValueText(OSTREL_STRING, text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->GetString(), text);
  }
  // Without a type to aim for, even "1" is refused.
  EXPECT_FALSE(ParseValueText(OSTREL_UNASSIGNED, "1"));
}

TEST(ValueText, FormatShowsExactDoublesAndQuotesStringsOnRequest) {
  EXPECT_EQ(FormatValueText(*Value::MakeDouble(0.1), false), "0.1");
  EXPECT_EQ(FormatValueText(*Value::MakeDouble(-0.0), false), "-0.0");
  EXPECT_EQ(FormatValueText(*Value::MakeDouble(std::nan("")), false), "NaN");
  EXPECT_EQ(FormatValueText(*Value::MakeBoolean(true), false), "true");
  EXPECT_EQ(FormatValueText(*Value::MakeString("a \"b\"\n"), false), "a \"b\"\n");
  // The raw literal holds a backslash and an n, so the newline must come out escaped like the
  // inner quotes.
  EXPECT_EQ(FormatValueText(*Value::MakeString("a \"b\"\n"), true), R"("a \"b\"\n")");
}

}  // namespace
}  // namespace ostrel::cli
