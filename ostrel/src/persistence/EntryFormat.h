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

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serverlink/PersistedEntry.h"

namespace ostrel::detail::persistence {

/// The version this build writes, and the only one it reads.
inline constexpr int kFormatVersion = 1;

/// The whole file for `entries`, in path order. Entries with no value, or an unassigned
/// one, are left out.
std::string FormatEntries(std::span<const PersistedEntry> entries);

/// A line that could not be read, and why.
struct BadLine {
  std::size_t number;  // 1 for the first line
  std::string reason;  // one line
};

/// What a file's text holds.
struct ParsedEntries {
  /// Every entry that could be read, in the file's order.
  std::vector<PersistedEntry> entries;
  /// Every line that could not be read, in order; empty when the text was read whole.
  std::vector<BadLine> badLines;
  /// The first line names a version this build does not read: nothing else was read.
  bool unknownVersion = false;
};

/// Reads a file's text; never throws on bad text. A duplicate path is a bad line (the
/// first entry of the path is kept). A last line without an end of line is read as any
/// other; when it is bad, its reason says it is cut short.
ParsedEntries ParseEntries(std::string_view text);

}  // namespace ostrel::detail::persistence
