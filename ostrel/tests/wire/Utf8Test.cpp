// The table's text rule on its own: which bytes are UTF-8, and how a string that is not is
// repaired (one U+FFFD per maximal subpart).

#include <gtest/gtest.h>

#include <string>

#include "testkit/BadUtf8.h"
#include "wire/Paths.h"
#include "wire/Utf8.h"

namespace ostrel::detail::wire {
namespace {

using testkit::kBadUtf8;
using testkit::kCutShortAtEnd;

TEST(WireUtf8, EveryCharacterAtTheEdgesOfItsLengthIsValid) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"U+0000", std::string{"\0", 1}}, {"U+007F", "\x7F"},         {"U+0080", "\xC2\x80"},
      {"U+07FF", "\xDF\xBF"},           {"U+0800", "\xE0\xA0\x80"}, {"U+D7FF", "\xED\x9F\xBF"},
      {"U+E000", "\xEE\x80\x80"},       {"U+FFFF", "\xEF\xBF\xBF"}, {"U+10000", "\xF0\x90\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    const std::string text = "a" + c.text + "z";
    EXPECT_TRUE(IsValidUtf8(text)) << c.name;
    EXPECT_EQ(RepairUtf8(text), text) << c.name;
    EXPECT_EQ(Utf8CharLength(text, 1), c.text.size()) << c.name;
  }
}

TEST(WireUtf8, EachKindOfBadSequenceIsFoundAndRepairedByMaximalSubparts) {
  for (const auto& bad : kBadUtf8) {
    EXPECT_FALSE(IsValidUtf8(bad.bytes)) << bad.name;
    EXPECT_EQ(RepairUtf8(bad.bytes), bad.repaired) << bad.name;
    EXPECT_TRUE(IsValidUtf8(bad.repaired)) << bad.name;
  }
  EXPECT_EQ(RepairUtf8(kCutShortAtEnd.bytes), kCutShortAtEnd.repaired);
  // The Unicode Standard's own example of the practice (table 3-8).
  EXPECT_EQ(RepairUtf8("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD"
            "d");
}

TEST(WireUtf8, APathThatIsNotUtf8IsRefusedNamingTheByteAndWhereItIs) {
  EXPECT_EQ(CheckPathText("sim/caf\xC3\xA9"), std::nullopt);
  EXPECT_EQ(CheckPathText("sim/a\xFFz"), "the path is not valid UTF-8: byte 0xff at offset 5");
  for (const auto& bad : kBadUtf8) {
    EXPECT_TRUE(CheckPathText(bad.bytes)) << bad.name;
    // The protocol's own check of a path says the same.
    EXPECT_EQ(CheckPath(bad.bytes, false), CheckPathText(bad.bytes)) << bad.name;
  }
}

}  // namespace
}  // namespace ostrel::detail::wire
