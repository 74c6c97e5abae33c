// The strict readings of option values, and the messages of the validators built on them
// as a real CLI11 parse reports them.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "OptionChecks.h"
#include "UsageError.h"

namespace korvane::cli {
namespace {

// Text is read whole or refused, so a leading or trailing space, a unit or a bare exponent gives
// nullopt. Magnitude matters too: 1e400 is above the largest double (about 1.8e308), and 1e-400 is
// below the smallest positive one (about 4.9e-324) and is refused rather than read as 0.
TEST(ParseFiniteNumber, ReadsWholeDecimalTextOnly) {
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"0.02", 0.02},
      {"1", 1.0},
      {"+2", 2.0},
      {"-1e3", -1000.0},
      {".5", 0.5},
      {"1e-9", 1e-9},
      {"1E2", 100.0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"nan", std::nullopt},
      {"-nan", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"1e-400", std::nullopt},
      {"0x10", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.5s", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"1e", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) {
    // The optionals are compared exactly, with no tolerance, so "0.02" has to yield the same
    // double as the literal 0.02. The quotes in the failure message make a stray space visible.
    EXPECT_EQ(ParseFiniteNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

// The limit is 2^64 - 1 = 18446744073709551615: one more must give nullopt, not wrap round to 0,
// and "-1" must not wrap to the maximum. Exponents are refused here, though ParseFiniteNumber
// takes them.
TEST(ParseWholeNumber, ReadsDigitsThatFitSixtyFourBits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* text;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"0", 0u},
      {"42", 42u},
      {"+42", 42u},
      {"18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.expected) << '"' << c.text << '"';
  }
}

// Parses `args` (after the program's name) with `app`; returns the usage line, empty when
// the parse succeeded.
std::string UsageLineOf(CLI::App& app, const std::vector<std::string>& args) {
  // CLI11's vector overload of parse takes its words from the back, so {"--opt", "1"} has to be
  // passed as {"1", "--opt"}. In the natural order the value would be met before its option.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return DescribeParseError(app, error);
  }
  return "";
}

// The usage line for `args` given to one option checked by `check`, and what CLI11 stored.
struct Parsed {
  std::string error;
  std::string value;
};
// The check is attached with transform, since a validator attached with check cannot change the
// value. The target is a string, so that a test sees the very text CLI11 would convert: "BLUE1"
// arrives as "3".
Parsed ParseWith(const CLI::Validator& check, const std::vector<std::string>& args) {
  CLI::App app{"test", "test"};
  std::string value;
  app.add_option("--opt", value)->transform(check);
  // The parse fills the local string through the reference the option holds, so it has to run
  // before the result is built from that string.
  std::string error = UsageLineOf(app, args);
  return {std::move(error), value};
}

// Each validator is tried at or just past its limits: port 65535 passes and 65536 does not.
// Station names match whatever their case, but the number a name stands for is not itself
// accepted, so "3" is refused while "blue1" stores "3".
TEST(Validators, RefuseWithTheOptionTheValueAndWhatIsAccepted) {
  const CLI::Validator period = NumberBetween(0.001, 1.0, "a number of seconds");
  const CLI::Validator port = WholeNumberBetween(1, 65535, "a port number");
  const CLI::Validator station =
      OneOfNames({{"red1", "0"}, {"blue1", "3"}, {"blue3", "5"}}, "a station");
  const struct {
    const CLI::Validator* check;
    const char* given;
    const char* error;  // empty: accepted
    const char* stored;
  } cases[] = {
      {&period, "0.02", "", "0.02"},
      {&period, "1", "", "1"},
      {&period, "nan", "--opt: 'nan' is not a number of seconds between 0.001 and 1", ""},
      {&period, "0", "--opt: '0' is not a number of seconds between 0.001 and 1", ""},
      {&period, "1e10", "--opt: '1e10' is not a number of seconds between 0.001 and 1", ""},
      {&port, "65535", "", "65535"},
      {&port, "65536", "--opt: '65536' is not a port number between 1 and 65535", ""},
      {&port, "-1", "--opt: '-1' is not a port number between 1 and 65535", ""},
      {&port, "0x10", "--opt: '0x10' is not a port number between 1 and 65535", ""},
      {&station, "BLUE1", "", "3"},
      {&station, "blue3", "", "5"},
      {&station, "3", "--opt: '3' is not a station: give red1, blue1 or blue3", ""},
      {&station, "purple", "--opt: 'purple' is not a station: give red1, blue1 or blue3", ""},
  };
  for (const auto& c : cases) {
    // Option and value go in as two separate words, so a value such as "-1" must reach the
    // validator and be refused there, not be taken for an option.
    const Parsed parsed = ParseWith(*c.check, {"--opt", c.given});
    EXPECT_EQ(parsed.error, c.error) << c.given;
    // A stored value is compared only when the parse succeeded; in the refused rows the empty text
    // is a filler.
    if (parsed.error.empty()) {
      EXPECT_EQ(parsed.value, c.stored) << c.given;
    }
  }
}

// The word after "give" is the option's type name, so the first row depends on type_name("PORT")
// below. The second row gives a flag a value that cannot be read as true or false.
TEST(DescribeParseError, RewordsWhatCliElevenSaysUnclearly) {
  const struct {
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {{"--port"}, "--port: give PORT after it"},
      {{"--quiet=maybe"}, "--quiet: 'maybe' is not true or false (the flag needs no value)"},
  };
  for (const auto& c : cases) {
    // A new app for each row keeps the option counts and results of one parse out of the next.
    CLI::App app{"test", "test"};
    int port = 0;
    bool quiet = false;
    app.add_option("--port", port)->type_name("PORT");
    app.add_flag("--quiet", quiet);
    EXPECT_EQ(UsageLineOf(app, c.args), c.expected) << c.args[0];
  }
}

TEST(DescribeLeftovers, NamesTheFirstWordNothingTook) {
  const std::vector<std::string> commands{"ls", "get", "set"};
  const struct {
    std::vector<std::string> leftovers;
    // Null for an app that has no commands, where a missing command is no error.
    const std::vector<std::string>* commands;
    bool commandGiven;
    std::optional<std::string> expected;
  } cases[] = {
      {{}, &commands, true, std::nullopt},
      {{}, &commands, false, "no command given: give ls, get or set"},
      {{"frob"}, &commands, false, "'frob' is not a command: give ls, get or set"},
      {{"--frob", "x"}, &commands, true, "unknown option '--frob'"},
      {{"b"}, &commands, true, "unexpected argument 'b'"},
      {{}, nullptr, false, std::nullopt},
      {{"x"}, nullptr, false, "unexpected argument 'x'"},
  };
  const std::vector<std::string> none;
  for (const auto& c : cases) {
    // A null list becomes an empty one, which changes the verdict: "x" is then an unexpected
    // argument rather than an unknown command. With several words left only the first is named, so
    // {"--frob", "x"} reports just '--frob'.
    EXPECT_EQ(DescribeLeftovers(c.leftovers, c.commands ? *c.commands : none, c.commandGiven),
              c.expected)
        << ::testing::PrintToString(c.leftovers);
  }
}

}  // namespace
}  // namespace korvane::cli
