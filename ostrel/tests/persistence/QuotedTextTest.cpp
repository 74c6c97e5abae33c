// Paths and strings through the file's quoting: readable where they can be, every byte kept.
#include "persistence/QuotedText.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::detail::persistence {
namespace {

using namespace std::string_literals;

struct Quoting {
  std::string bytes;
  std::string written;
};

TEST(QuotedText, EscapesOnlyWhatWouldNotStayReadableOnOneLine) {
  const Quoting cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a \"quoted\" word", R"("a \"quoted\" word")"},
      {R"(C:\path\x41)", R"("C:\\path\\x41")"},
      {"two\nlines\r\n", R"("two\nlines\r\n")"},
      {"tab\there", R"("tab\there")"},
      {"nul\0byte"s, R"("nul\x00byte")"},
      {"\x01\x1f\x7f", R"("\x01\x1f\x7f")"},
      {"= # ; [ ] '", R"("= # ; [ ] '")"},
      // Well-formed UTF-8 stays as it is: two, three and four bytes.
      {"\u00e9t\u00e9 \u65e5\u672c \U0001F389", "\"\u00e9t\u00e9 \u65e5\u672c \U0001F389\""},
      // Bytes that are no UTF-8 are escaped one by one.
      {"\xff", R"("\xff")"},
      {"\x80", R"("\x80")"},
      {"\xc0\x80", R"("\xc0\x80")"},                  // overlong NUL
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong '/'
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // beyond U+10FFFF
      {"\xe2\x82", R"("\xe2\x82")"},                  // cut short
      {"\xe2\x82\xac\xe2", "\"\xe2\x82\xac\\xe2\""},  // a whole euro sign, then a cut one
  };
  for (const Quoting& c : cases) {
    SCOPED_TRACE(c.written);
    std::string written;
    AppendQuoted(written, c.bytes);
    EXPECT_EQ(written, c.written);
    std::string_view rest = written;
    const auto back = ReadQuoted(rest);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c.bytes);
    EXPECT_TRUE(rest.empty());
  }
}

TEST(QuotedText, EveryByteComesBack) {
  std::string all;
  for (int repeat = 0; repeat < 2; ++repeat) {
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  }
  std::string written;
  AppendQuoted(written, all);
  for (const char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "a raw control byte " << int{byte};
  }
  std::string_view rest = written;
  const auto back = ReadQuoted(rest);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, all);
}

TEST(QuotedText, ReadingStopsAtTheClosingQuote) {
  std::string_view rest = R"("a\"b" = rest)";
  const auto bytes = ReadQuoted(rest);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, "a\"b");
  EXPECT_EQ(rest, " = rest");
}

}  // namespace
}  // namespace ostrel::detail::persistence
