// The path rules both ends of the protocol share: normalising, checking and prefix cover.

#include <gtest/gtest.h>

#include <string>

#include "wire/Paths.h"
#include "wire/ProtocolLimits.h"

namespace ostrel::detail::wire {
namespace {

// Only slashes are dropped. Spaces belong to the names, so "/a b/ c /" keeps the one before and
// the one after "c".
TEST(WirePaths, NormalizeDropsLeadingTrailingAndRepeatedSlashes) {
  const struct {
    const char* path;
    const char* normalized;
  } cases[] = {
      {"//sim///DIO/DIO0//", "sim/DIO/DIO0"},
      {"///", ""},
      {"", ""},
      {"sim", "sim"},
      {"/a b/ c /", "a b/ c "},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.path), c.normalized) << c.path;
}

// The length limit is inclusive and counts bytes: kMaxPathBytes passes and one more is refused.
// allowEmpty lifts only the ban on the empty path, so DEL (0x7F) is refused even with it set,
// while the UTF-8 bytes above 0x7F are accepted.
TEST(WirePaths, CheckRefusesEmptyOverlongAndControlCharacters) {
  const struct {
    std::string path;
    bool allowEmpty;
    bool refused;
  } cases[] = {
      {std::string(kMaxPathBytes, 'a'), false, false},
      {std::string(kMaxPathBytes + 1, 'a'), false, true},
      {"", false, true},
      {"", true, false},
      {"a\tb", false, true},
      {"a\x7Fz", true, true},
      {"sim/\xc3\xa9", false, false},
  };
  for (const auto& c : cases) {
    const auto why = CheckPath(c.path, c.allowEmpty);
    EXPECT_EQ(why.has_value(), c.refused) << c.path << ": " << why.value_or("accepted");
    // The reason for a refusal has to stay on one line; an accepted path has none and passes as
    // the empty string.
    EXPECT_EQ(why.value_or("").find('\n'), std::string::npos) << why.value_or("");
  }
}

// A prefix has to end where a name ends: "sim/PWM" covers itself and what is below it, but not
// "sim/PWMX/a", although the characters match. The empty prefix covers every path.
TEST(WirePaths, PrefixCoversWholeNamesOnly) {
  const struct {
    const char* prefix;
    const char* path;
    bool covers;
  } cases[] = {
      {"", "anything/at/all", true},
      {"sim", "sim", true},
      {"sim/PWM", "sim/PWM/PWM0/speed", true},
      {"sim/PWM", "sim/PWMX/a", false},
      {"sim/PWM", "sim", false},
      {"sim/PWM", "sim/PW", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrefixCovers(c.prefix, c.path), c.covers) << c.prefix << " / " << c.path;
  }
}

}  // namespace
}  // namespace ostrel::detail::wire
