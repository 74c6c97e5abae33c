// The file's text: what a save writes, and what a load makes of any text.
#include "persistence/EntryFormat.h"
#include "testkit/CaseNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::detail::persistence {
namespace {

using testkit::PrintTo;

using namespace std::string_literals;

// The value may be null, which the writing test uses for an entry that has nothing to save.
PersistedEntry Entry(std::string path, std::shared_ptr<Value> value) {
  return {std::move(path), std::move(value)};
}

// Keeps the order of the entries and any duplicates, so a comparison with its result checks both.
std::vector<std::string> Paths(const std::vector<PersistedEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  return paths;
}

// The entries are given out of order to show the sorting. Seven go in and five lines come out: the
// unset value and the null one are left out. The newline inside the note is written as an escape,
// which keeps the entry on one line, and -0.0 keeps its sign.
TEST(EntryFormat, WritesAFormatLineThenOneEntryALineSortedByPath) {
  const std::vector<PersistedEntry> entries = {
      Entry("sim/Tuning/note", Value::MakeString("two\nlines, \"quoted\"")),
      Entry("sim/Tuning/arm kP", Value::MakeDouble(0.25)),
      Entry("sim/Tuning/enabled", Value::MakeBoolean(true)),
      Entry("sim/Tuning/arm kD", Value::MakeDouble(-0.0)),
      Entry("a=b;c#d[e] \"f\"", Value::MakeBoolean(false)),
      Entry("sim/unset", std::make_shared<Value>()),
      Entry("sim/null", nullptr),
  };
  EXPECT_EQ(FormatEntries(entries),
            "[ostrel-persistent 1]\n"
            R"("a=b;c#d[e] \"f\"" = boolean false)"
            "\n"
            R"("sim/Tuning/arm kD" = double -0.0)"
            "\n"
            R"("sim/Tuning/arm kP" = double 0.25)"
            "\n"
            R"("sim/Tuning/enabled" = boolean true)"
            "\n"
            R"("sim/Tuning/note" = string "two\nlines, \"quoted\"")"
            "\n");
}

// The first bytes that differ decide: space is 0x20, '/' is 0x2F, 'z' is 0x7A, and U+00E9 starts
// with 0xC3. Comparing bytes as signed chars would make 0xC3 negative and put that path first.
// Parsing keeps the order of the lines, so the paths read back show the order written.
TEST(EntryFormat, SortsByBytesSoThatUtf8PathsFollowAscii) {
  const std::vector<PersistedEntry> entries = {
      Entry("\u00e9", Value::MakeBoolean(true)), Entry("z", Value::MakeBoolean(true)),
      Entry("a/b", Value::MakeBoolean(true)), Entry("a b", Value::MakeBoolean(true))};
  const ParsedEntries parsed = ParseEntries(FormatEntries(entries));
  EXPECT_EQ(Paths(parsed.entries), (std::vector<std::string>{"a b", "a/b", "z", "\u00e9"}));
}

// Covers CRLF line ends, both comment signs, lines of nothing but blanks, and tabs, several spaces
// or no space around '='. The last entry has no newline but its string is closed, so it counts as
// whole, unlike the truncated cases in the table below.
TEST(EntryFormat, ReadsWhatAPersonMayWriteAroundTheEntries) {
  const ParsedEntries parsed = ParseEntries(
      "[ostrel-persistent 1]\r\n"
      "# tuned by hand\n"
      "; an ini comment\n"
      "\n"
      "   \t\n"
      "\t\"sim/a\"=double   2 \r\n"
      "\"sim/b\"\t=\tboolean\tfalse\n"
      "\"sim/c\" = string \"no end of line at the end\"");
  // The message is evaluated only when the check fails, which is when badLines has a front to
  // show.
  EXPECT_TRUE(parsed.badLines.empty()) << parsed.badLines.front().reason;
  // An assertion, because the lines below index the three entries.
  ASSERT_EQ(Paths(parsed.entries), (std::vector<std::string>{"sim/a", "sim/b", "sim/c"}));
  EXPECT_EQ(*parsed.entries[0].value, *Value::MakeDouble(2.0));
  EXPECT_EQ(*parsed.entries[1].value, *Value::MakeBoolean(false));
  EXPECT_EQ(*parsed.entries[2].value, *Value::MakeString("no end of line at the end"));
}

// One text with something wrong in it and what parsing must make of it. Further bad lines may
// follow the first; only the first is matched against the number and reason.
struct BadText {
  const char* name;
  std::string text;
  std::vector<std::string> kept;  // the paths read, in order
  // Counted from 1 with the format line included, so the line straight after kHead is 2.
  std::size_t firstBadLine;
  std::string reason;  // a part of the first bad line's reason
  // Set only for a format line whose version is not the one read here; a missing format line
  // leaves it false.
  bool unknownVersion = false;
};

const std::string kHead = "[ostrel-persistent 1]\n";
const std::string kGood = "\"good/one\" = double 1.0\n";

class BadTextTable : public ::testing::TestWithParam<BadText> {};

// A bad line costs only itself, so the good entries on either side of it are kept. The unknown
// version is the exception among the cases with a good entry: none of its entries is kept, because
// the rest of the text may follow other rules.
TEST_P(BadTextTable, KeepsEveryGoodEntryAndNamesTheFirstBadLine) {
  const BadText& c = GetParam();
  const ParsedEntries parsed = ParseEntries(c.text);
  EXPECT_EQ(Paths(parsed.entries), c.kept);
  // An assertion, because front() on an empty vector is undefined.
  ASSERT_FALSE(parsed.badLines.empty());
  EXPECT_EQ(parsed.badLines.front().number, c.firstBadLine);
  // Matches a part of the reason, so the wording around it can change without breaking the case.
  EXPECT_NE(parsed.badLines.front().reason.find(c.reason), std::string::npos)
      << parsed.badLines.front().reason;
  EXPECT_EQ(parsed.unknownVersion, c.unknownVersion);
  // Checked for every bad line, not just the first, since a reason can quote text from the file.
  for (const BadLine& bad : parsed.badLines) {
    EXPECT_EQ(bad.reason.find('\n'), std::string::npos) << "a reason is one line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTextTable,
    ::testing::Values(
        BadText{"TruncatedLine",
                kHead + kGood + "\"good/two\" = string \"cut in the mid",
                {"good/one"},
                3,
                "cut short"},
        BadText{"TruncatedInsideTheType",
                kHead + kGood + "\"good/two\" = dou",
                {"good/one"},
                3,
                "cut short"},
        BadText{"UnknownType",
                kHead + "\"a\" = dooble 1.0\n" + kGood,
                {"good/one"},
                2,
                "unknown type \"dooble\""},
        BadText{"ArrayTypeOfALaterVersion",
                kHead + "\"a\" = double[] [1.0, 2.0]\n" + kGood,
                {"good/one"},
                2,
                "unknown type \"double[]\""},
        BadText{"BadEscape",
                kHead + kGood + "\"b\" = string \"a\\qb\"\n",
                {"good/one"},
                3,
                "bad escape \"\\\\q\""},
        BadText{"ShortHexEscape",
                kHead + kGood + "\"b\" = string \"\\x4\"\n",
                {"good/one"},
                3,
                "two hex digits"},
        BadText{"RawControlCharacter",
                kHead + kGood + "\"b\" = string \"a\tb\"\n",
                {"good/one"},
                3,
                "write it as \\x09"},
        BadText{"DuplicatePath",
                kHead + kGood + "\"good/one\" = double 2.0\n",
                {"good/one"},
                3,
                "given already on line 2"},
        BadText{
            "UnknownVersion", "[ostrel-persistent 2]\n" + kGood, {}, 1, "format version 2", true},
        BadText{"NulBytesInALine",
                kHead + "\"a\" = string \"x\0y\"\n"s + kGood,
                {"good/one"},
                2,
                "NUL bytes"},
        BadText{"AllNulAfterAPowerCut", std::string(4096, '\0'), {}, 1, "NUL bytes"},
        BadText{"EmptyFile", "", {}, 1, "empty"},
        BadText{"NoFormatLine",
                kGood + "\"good/two\" = boolean true\n",
                {"good/one", "good/two"},
                1,
                "does not start with the format line [ostrel-persistent 1]"},
        BadText{"PathNotInNormalForm",
                kHead + "\"/a//b\" = boolean true\n" + kGood,
                {"good/one"},
                2,
                "not in normal form"},
        BadText{
            "EmptyPath", kHead + "\"\" = boolean true\n" + kGood, {"good/one"}, 2, "path is empty"},
        BadText{"UnquotedPath",
                kHead + "a = boolean true\n" + kGood,
                {"good/one"},
                2,
                "path in double quotes"},
        BadText{"NoEqualsSign",
                kHead + "\"a\" boolean true\n" + kGood,
                {"good/one"},
                2,
                "expected '='"},
        BadText{"NoValue", kHead + "\"a\" = double\n" + kGood, {"good/one"}, 2, "no value"},
        BadText{"NotABoolean",
                kHead + "\"a\" = boolean yes\n" + kGood,
                {"good/one"},
                2,
                "true or false"},
        BadText{"NotADouble",
                kHead + "\"a\" = double 1.2.3\n" + kGood,
                {"good/one"},
                2,
                "not a double: \"1.2.3\""},
        BadText{"TextAfterAString",
                kHead + "\"a\" = string \"x\" y\n" + kGood,
                {"good/one"},
                2,
                "after the string's closing quote"},
        // The protocol's path rules: what a client could never set, no file brings back.
        BadText{"PathOver255Bytes",
                kHead + "\"" + std::string(300, 'p') + "\" = boolean true\n" + kGood,
                {"good/one"},
                2,
                "cannot be held: path is 300 bytes long; the limit is 255"},
        BadText{"PathOfTenMegabytes",
                kHead + "\"" + std::string(10 << 20, 'p') + "\" = boolean true\n" + kGood,
                {"good/one"},
                2,
                "path is 10485760 bytes long"},
        BadText{"PathWithAControlCharacter",
                kHead + "\"sim/a\\x01b\" = boolean true\n" + kGood,
                {"good/one"},
                2,
                "cannot be held: path contains a control character"},
        BadText{"PathThatIsNotUtf8",
                kHead + "\"sim/caf\\xe9\" = boolean true\n" + kGood,
                {"good/one"},
                2,
                "cannot be held: the path is not valid UTF-8: byte 0xe9 at offset 7"},
        BadText{"PathInTheReplayTable",
                kHead + "\"replay/time\" = double 3.0\n" + kGood,
                {"good/one"},
                2,
                "the table of a replayed recording"}),
    testkit::CaseName{});

// A string is treated more gently than a path: a path with the same bad byte loses its entry,
// while here the entry stays and the line is reported with skipped false. The escaped 0xe9 is
// followed by a space, not a continuation byte, so it alone becomes one U+FFFD, and the
// well-formed character later in the string is untouched.
TEST(EntryFormat, AStringThatIsNotUtf8IsLoadedRepairedAndTheLineSaysSo) {
  const ParsedEntries parsed =
      ParseEntries(kHead + kGood + "\"sim/tag\" = string \"caf\\xe9 and caf\u00e9\"\n");
  ASSERT_EQ(Paths(parsed.entries), (std::vector<std::string>{"good/one", "sim/tag"}));
  EXPECT_EQ(parsed.entries[1].value->GetString(), "caf\uFFFD and caf\u00e9");
  EXPECT_EQ(parsed.entryLines, (std::vector<std::size_t>{2, 3}));
  ASSERT_EQ(parsed.badLines.size(), 1u);
  EXPECT_EQ(parsed.badLines[0].number, 3u);
  EXPECT_FALSE(parsed.badLines[0].skipped);
  EXPECT_EQ(parsed.badLines[0].reason,
            "the string of \"sim/tag\" is not valid UTF-8; it is loaded with U+FFFD in place of "
            "each bad sequence");
}

// The limit is tested on both sides: exactly kMostEntries is read whole, and one line more empties
// the result. The format line, the comment and the blank line do not count towards it.
TEST(EntryFormat, AFileOfMoreEntriesThanTheTableCanHoldIsNotReadAtAll) {
  std::string text = kHead + "# a comment and a blank line count for nothing\n\n";
  for (std::size_t i = 0; i < kMostEntries; ++i) {
    // The index makes each path different, so no line is refused as a duplicate.
    text += "\"e" + std::to_string(i) + "\" = boolean true\n";
  }
  // As many as the table can hold: read whole.
  ParsedEntries parsed = ParseEntries(text);
  EXPECT_FALSE(parsed.tooManyEntries);
  EXPECT_EQ(parsed.entries.size(), kMostEntries);
  EXPECT_TRUE(parsed.badLines.empty());
  // One more, even a bad line: nothing.
  parsed = ParseEntries(text + "one more\n");
  // With entries and badLines both empty, this flag is all that tells such a file from one that
  // holds only a format line.
  EXPECT_TRUE(parsed.tooManyEntries);
  EXPECT_TRUE(parsed.entries.empty());
  EXPECT_TRUE(parsed.badLines.empty());
}

TEST(EntryFormat, ReportsEveryBadLineInOrder) {
  const ParsedEntries parsed =
      ParseEntries(kHead + "\"a\" = nothing 1\n" + kGood + "\"b\" = double x\n");
  ASSERT_EQ(parsed.badLines.size(), 2u);
  EXPECT_EQ(parsed.badLines[0].number, 2u);
  EXPECT_EQ(parsed.badLines[1].number, 4u);
}

// The type here is 501 bytes long, 500 letters and a raw 0x01. Quoted whole it would pass the
// limit of 120 several times over, so the check fails unless the token is cut.
TEST(EntryFormat, ShowsALongBadTokenCutAndOnOneLine) {
  const ParsedEntries parsed =
      ParseEntries(kHead + "\"a\" = " + std::string(500, 'x') + "\x01 1\n");
  ASSERT_EQ(parsed.badLines.size(), 1u);
  EXPECT_LT(parsed.badLines[0].reason.size(), 120u) << parsed.badLines[0].reason;
}

}  // namespace
}  // namespace ostrel::detail::persistence
