// Doubles through the file's text: every bit pattern comes back as it was.
#include "persistence/DoubleText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace ostrel::detail::persistence {
namespace {

// Sixteen digits and the terminator take 17 of the 20 bytes. Zero padding keeps patterns aligned
// in a failure message, so 1 reads 0000000000000001.
std::string Hex(std::uint64_t bits) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

struct Written {
  std::uint64_t bits;
  const char* text;
};

// The expected texts pin the notation as well as the round trip. A NaN whose fraction is
// 0x8000000000000 is plain NaN, and other fractions follow in parentheses: 0x7FF4000000000000
// gives NaN(0x4000000000000). The sign bit puts a minus before NaN as before a number.
TEST(DoubleText, WritesEachKindOfDoubleAsDocumentedAndReadsItBack) {
  const Written cases[] = {
      {0x0000000000000000, "0.0"},
      {0x8000000000000000, "-0.0"},
      {0x3FF0000000000000, "1.0"},
      {0xC000000000000000, "-2.0"},
      {0x3FB999999999999A, "0.1"},
      {0x3FD0000000000000, "0.25"},
      {0x7E37E43C8800759C, "1e+300"},
      {0x7FEFFFFFFFFFFFFF, "1.7976931348623157e+308"},
      {0x0010000000000000, "2.2250738585072014e-308"},  // the least normal double
      {0x000FFFFFFFFFFFFF, "2.225073858507201e-308"},   // the greatest subnormal
      {0x0000000000000001, "5e-324"},
      {0x8000000000000001, "-5e-324"},
      {0x7FF0000000000000, "Infinity"},
      {0xFFF0000000000000, "-Infinity"},
      {0x7FF8000000000000, "NaN"},
      {0xFFF8000000000000, "-NaN"},
      {0x7FF0000000000001, "NaN(0x1)"},  // signalling
      {0x7FF8000000000001, "NaN(0x8000000000001)"},
      {0xFFFFFFFFFFFFFFFF, "-NaN(0xfffffffffffff)"},
      {0x7FF4000000000000, "NaN(0x4000000000000)"},
  };
  for (const Written& c : cases) {
    SCOPED_TRACE(Hex(c.bits));
    std::string text;
    AppendExactDouble(text, std::bit_cast<double>(c.bits));
    EXPECT_EQ(text, c.text);
    const auto back = ReadExactDouble(text);
    ASSERT_TRUE(back) << text;
    // Bits are compared, not doubles: a NaN is unequal even to itself, and 0.0 equals -0.0, so a
    // lost sign would pass.
    EXPECT_EQ(Hex(std::bit_cast<std::uint64_t>(*back)), Hex(c.bits)) << text;
  }
}

TEST(DoubleText, EveryBitPatternComesBackBitForBit) {
  // The fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937_64 random{20240611};
  constexpr std::uint64_t kExponent = std::uint64_t{0x7FF} << 52;
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    // A quarter NaNs and infinities, a quarter subnormals and zeros, the rest anything.
    if (i % 4 == 0) bits |= kExponent;
    // With the exponent bits cleared, only the sign and the 52 fraction bits stay random, which
    // makes a subnormal, or a zero if the fraction is 0.
    if (i % 4 == 1) bits &= ~kExponent;
    std::string text;
    AppendExactDouble(text, std::bit_cast<double>(bits));
    const auto back = ReadExactDouble(text);
    // Stops at the first failure, since the loop could otherwise print up to 200000 of them.
    ASSERT_TRUE(back) << Hex(bits) << " as " << text;
    ASSERT_EQ(Hex(std::bit_cast<std::uint64_t>(*back)), Hex(bits)) << text;
  }
}

// These forms are accepted on reading though a save writes 2.0 for "2". Leading zeros do not mean
// octal: "007" is 7.
TEST(DoubleText, ReadsDecimalsAPersonWrites) {
  const std::pair<const char*, double> cases[] = {
      {"2", 2.0}, {"-1.5e3", -1500.0}, {"1E-2", 0.01}, {"007", 7.0}, {"1e+2", 100.0}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ReadExactDouble(text), expected) << text;
  }
}

// Numbers out of range are refused instead of becoming Infinity or 0, as 1e999 and 1e-999 show.
// NaN(0x0) has to be refused because an all-ones exponent with a zero fraction is the pattern of
// an infinity.
TEST(DoubleText, RefusesWhatIsNoDouble) {
  const char* cases[] = {
      "",
      "-",
      "1.",
      ".5",
      "1e",
      "+1",
      " 1",
      "1 ",
      "0x10",
      "1,5",
      "inf",
      "nan",
      "infinity",
      "Infinityx",
      "--1",
      "NaN()",
      "NaN(0x)",
      "NaN(0x0)",
      "NaN(1)",
      "NaN(0x1",
      "NaN(0xg)",
      "-NaN(0x-1)",
      "1e999",
      "1e-999",
      "NaN(0x10000000000000)",  // 53 bits: more than a fraction holds
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ReadExactDouble(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace ostrel::detail::persistence
