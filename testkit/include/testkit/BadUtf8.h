#pragma once

// Byte sequences that are not UTF-8, one of each kind, with what the table's text rule
// (ostrel/src/wire/Utf8.h) makes of them inside a string value: each maximal subpart of
// an ill-formed sequence becomes one U+FFFD. Every door of the table is fed this one list.

#include <string_view>

namespace testkit {

struct BadUtf8 {
  /// What kind of fault it is, as a test's row names it.
  std::string_view name;
  /// The bytes, with ASCII around them so that the neighbours are seen to stay.
  std::string_view bytes;
  /// The same text repaired.
  std::string_view repaired;
};

inline constexpr BadUtf8 kBadUtf8[] = {
    {"LoneContinuationByte", "a\x80z", "a\xEF\xBF\xBDz"},
    {"OverlongSlash", "a\xC0\xAFz", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"OverlongThreeBytes", "a\xE0\x80\xAFz", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"Surrogate", "a\xED\xA0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"ByteFF", "a\xFFz", "a\xEF\xBF\xBDz"},
    {"CutShortBeforeAscii", "a\xE2\x82z", "a\xEF\xBF\xBDz"},
    {"BeyondU10FFFF", "a\xF4\x90\x80\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
    {"Latin1Byte", "caf\xE9z", "caf\xEF\xBF\xBDz"},
};

/// A sequence cut short by the end of the text, which no row above can show.
inline constexpr BadUtf8 kCutShortAtEnd{"CutShortAtEnd", "a\xF0\x9F\x98", "a\xEF\xBF\xBD"};

}  // namespace testkit
