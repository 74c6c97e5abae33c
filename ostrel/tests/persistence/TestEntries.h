#pragma once

// What the persistence tests share: entries of every kind, a comparison that says which
// entry differs, and a sink that keeps the one-line reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "persistence/PersistenceFile.h"
#include "persistence/SaverThread.h"
#include "serverlink/PersistedEntry.h"

namespace ostrel::detail::persistence {

/// Saves as soon as anything changes, so that a test waits for no timer.
inline constexpr SaveTiming kSaveAtOnce{std::chrono::steady_clock::duration::zero(),
                                        std::chrono::steady_clock::duration::zero(),
                                        std::chrono::milliseconds{1}};

inline PersistedEntry Entry(std::string path, std::shared_ptr<Value> value) {
  return {std::move(path), std::move(value)};
}

/// One entry of each type, and the values and paths that are hardest to keep.
inline std::vector<PersistedEntry> EntriesOfEveryKind() {
  const auto bits = [](std::uint64_t b) { return Value::MakeDouble(std::bit_cast<double>(b)); };
  return {
      Entry("kinds/boolean/true", Value::MakeBoolean(true)),
      Entry("kinds/boolean/false", Value::MakeBoolean(false)),
      Entry("kinds/double/zero", bits(0x0000000000000000)),
      Entry("kinds/double/negative zero", bits(0x8000000000000000)),
      Entry("kinds/double/tenth", Value::MakeDouble(0.1)),
      Entry("kinds/double/largest", bits(0x7FEFFFFFFFFFFFFF)),
      Entry("kinds/double/least subnormal", bits(0x0000000000000001)),
      Entry("kinds/double/negative subnormal", bits(0x800FFFFFFFFFFFFF)),
      Entry("kinds/double/infinity", bits(0x7FF0000000000000)),
      Entry("kinds/double/negative infinity", bits(0xFFF0000000000000)),
      Entry("kinds/double/NaN", bits(0x7FF8000000000000)),
      Entry("kinds/double/negative NaN", bits(0xFFF8000000000000)),
      Entry("kinds/double/signalling NaN", bits(0x7FF0000000000001)),
      Entry("kinds/double/NaN with payload", bits(0xFFFDEADBEEF00001)),
      Entry("kinds/string/empty", Value::MakeString("")),
      Entry("kinds/string/lines", Value::MakeString("one\ntwo\r\nthree\n")),
      Entry("kinds/string/quotes", Value::MakeString(R"(say "hi" \ 'bye' \x41)")),
      Entry("kinds/string/nul", Value::MakeString(std::string{"a\0b\0", 4})),
      Entry("kinds/string/utf-8", Value::MakeString("\u00e9t\u00e9 \u65e5\u672c \U0001F389")),
      // What the table holds of "\xff\xfe\xc0\x80\xed\xa0\x80", which is not UTF-8.
      Entry("kinds/string/repaired",
            Value::MakeString("\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD")),
      Entry("kinds/string/controls", Value::MakeString("\x01\x1b[31m\x7f\t")),
      Entry("paths/a b=c \"d\" #e ;f [g] 'h'", Value::MakeBoolean(true)),
      Entry("paths/#starts with a hash", Value::MakeBoolean(true)),
      Entry("paths/[section]", Value::MakeBoolean(true)),
      Entry("paths/\u00fcber/\u65e5\u672c", Value::MakeBoolean(true)),
      Entry("paths/" + std::string(249, 'p'), Value::MakeBoolean(true)),  // 255 bytes
  };
}

/// Whether `a` and `b` hold the same paths with the same values (doubles by bit pattern),
/// in any order; names the first difference.
inline ::testing::AssertionResult SameEntries(std::vector<PersistedEntry> a,
                                              std::vector<PersistedEntry> b) {
  const auto byPath = [](const PersistedEntry& x, const PersistedEntry& y) {
    return x.path < y.path;
  };
  std::sort(a.begin(), a.end(), byPath);
  std::sort(b.begin(), b.end(), byPath);
  if (a.size() != b.size()) {
    return ::testing::AssertionFailure() << a.size() << " entries against " << b.size();
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].path != b[i].path) {
      return ::testing::AssertionFailure() << "path " << a[i].path << " against " << b[i].path;
    }
    if (!a[i].value || !b[i].value || !(*a[i].value == *b[i].value)) {
      return ::testing::AssertionFailure() << "the value of " << a[i].path << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

/// Keeps the lines reported; any thread.
class Reports {
 public:
  Report Sink() {
    return [this](const std::string& line) {
      const std::lock_guard lock{m_mutex};
      m_lines.push_back(line);
    };
  }
  std::vector<std::string> Lines() const {
    const std::lock_guard lock{m_mutex};
    return m_lines;
  }
  /// All lines, one a line, for a failure's message.
  std::string Text() const {
    std::string text;
    for (const auto& line : Lines()) text += line + "\n";
    return text;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace ostrel::detail::persistence
