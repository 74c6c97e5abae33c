#pragma once

// The persistence file's format, version 1: text a person can read and edit.
//
//   [ostrel-persistent 1]
//   "sim/Tuning/arm kP" = double 0.25
//   "sim/Tuning/enabled" = boolean true
//   "sim/Tuning/note" = string "two\nlines, \"quoted\""
//
// The first line names the format and its version. Then one entry a line, sorted by path
// (byte order), so that the diff of two saves stays small: the path quoted (QuotedText.h),
// '=', the type's name as the protocol writes it, and the value (a boolean true or false, a
// double as DoubleText.h writes it, a string quoted). A reader also takes blank lines,
// comment lines that start with '#' or ';', and spaces or tabs between the parts.
//
// A later type (an array, say "double[]") is a new type name with a value syntax of its
// own on the same kind of line: a reader that does not know it reports that one line and
// keeps the others, so adding a type needs no new version.
//
// A path is read by the protocol's rules (wire/Paths.h): at most 255 bytes, no control
// characters, valid UTF-8, not under the replay table; a line whose path breaks one is
// skipped. A string that is not valid UTF-8 is loaded repaired, as the table holds it. A file
// holds at most kMostEntries entries and kMostFileBytes bytes; a bigger one is not read.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serverlink/PersistedEntry.h"

namespace ostrel::detail::persistence {

/// The version this build writes, and the only one it reads.
inline constexpr int kFormatVersion = 1;

/// The most entry lines a persistence file may hold: as many entries as the table's handles
/// reach (2^18, store/HandleCodec.h), so that a file a server saved always comes back
/// whole. A file with more is not read at all (nothing of it could be loaded whole).
inline constexpr std::size_t kMostEntries = std::size_t{1} << 18;
/// The most bytes a persistence file may hold (64 MiB), so that a start never reads more
/// than that into memory. A save that would write more is refused, so that a server never
/// writes a file it could not read back.
inline constexpr std::size_t kMostFileBytes = std::size_t{64} << 20;

/// The whole file for `entries`, in path order. Entries with no value, or an unassigned
/// one, are left out.
std::string FormatEntries(std::span<const PersistedEntry> entries);

/// A line that was not loaded as it is written, and why.
struct BadLine {
  std::size_t number;  // 1 for the first line
  std::string reason;  // one line
  /// Whether the line was skipped; false for an entry loaded with its string repaired.
  bool skipped = true;
};

/// What a file's text holds.
struct ParsedEntries {
  /// Every entry that could be read, in the file's order.
  std::vector<PersistedEntry> entries;
  /// The line of each entry, beside `entries`.
  std::vector<std::size_t> entryLines;
  /// Every line not loaded as written, in order; empty when the text was read whole.
  std::vector<BadLine> badLines;
  /// The first line names a version this build does not read: nothing else was read.
  bool unknownVersion = false;
  /// The text holds more than kMostEntries entry lines: nothing else was read.
  bool tooManyEntries = false;
};

/// Reads a file's text; never throws on bad text. A duplicate path is a bad line (the
/// first entry of the path is kept). A last line without an end of line is read as any
/// other; when it is bad, its reason says it is cut short.
ParsedEntries ParseEntries(std::string_view text);

}  // namespace ostrel::detail::persistence
