/*
 * Turns persistent entries into the file's text and reads that text back. FormatEntries drops
 * entries with nothing to write, sorts pointers to the rest and has AppendEntry write a line for
 * each. ParseEntries first counts the entry lines, then cuts the text into lines and hands them to
 * ReadEntry, which eats its line from the front: path, '=', type, then ReadValue for what is left.
 * A line that fails becomes a BadLine and reading goes on; only an empty text, too many entry
 * lines or another format version ends it early.
 */
#include "persistence/EntryFormat.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "persistence/DoubleText.h"
#include "persistence/QuotedText.h"
#include "persistence/Result.h"
#include "wire/Paths.h"
#include "wire/Utf8.h"

namespace ostrel::detail::persistence {
namespace {

constexpr std::string_view kFormatStart = "[ostrel-persistent ";
// '\r' counts as a blank so that a file with "\r\n" line ends reads the same: lines are cut at
// '\n' and Trimmed drops the '\r'.
constexpr std::string_view kBlanks = " \t\r";

std::string FormatLine() {
  return std::string{kFormatStart} + std::to_string(kFormatVersion) + "]";
}

void SkipBlanks(std::string_view& rest) {
  const auto start = rest.find_first_not_of(kBlanks);
  rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
}

std::string_view Trimmed(std::string_view line) {
  SkipBlanks(line);
  const auto end = line.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

void AppendEntry(std::string& out, const PersistedEntry& entry) {
  // The entry must have a value; FormatEntries filters out null and unassigned ones before calling
  // this.
  const Value& value = *entry.value;
  AppendQuoted(out, entry.path);
  out += " = ";
  out += TypeName(value.type());
  out += ' ';
  switch (value.type()) {
    case OSTREL_BOOLEAN:
      out += value.GetBoolean() ? "true" : "false";
      break;
    case OSTREL_DOUBLE:
      AppendExactDouble(out, value.GetDouble());
      break;
    case OSTREL_STRING:
      AppendQuoted(out, value.GetString());
      break;
    case OSTREL_UNASSIGNED:
      break;
  }
  out += '\n';
}

// The version the first line names, or nullopt when it is not a format line at all.
std::optional<std::string_view> FormatVersionText(std::string_view line) {
  line = Trimmed(line);
  if (!line.starts_with(kFormatStart) || !line.ends_with(']')) return std::nullopt;
  // "[ostrel-persistent 1]" has 21 characters and the start has 19, so 21 - 1 - 19 = 1 character
  // is left: "1". The length cannot wrap below zero, because the start ends in a space and so
  // cannot itself supply the ']'.
  const std::string_view version =
      line.substr(kFormatStart.size(), line.size() - 1 - kFormatStart.size());
  // The digits stay text, so a very long number cannot overflow. "01" passes here too, but differs
  // from "1" and is then reported as another version.
  if (version.empty() ||
      !std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return version;
}

// Reads the value of `type` that fills `rest`.
Result<std::shared_ptr<Value>> ReadValue(OSTREL_Type type, std::string_view rest) {
  // `rest` comes trimmed at both ends from ReadEntry, so whole-text comparison is enough here.
  switch (type) {
    case OSTREL_BOOLEAN:
      if (rest == "true") return Value::MakeBoolean(true);
      if (rest == "false") return Value::MakeBoolean(false);
      return Error{"a boolean is true or false, not " + ShownText(rest)};
    case OSTREL_DOUBLE:
      if (const auto number = ReadExactDouble(rest)) return Value::MakeDouble(*number);
      return Error{"not a double: " + ShownText(rest)};
    case OSTREL_STRING: {
      auto text = ReadQuoted(rest);
      if (!text) return std::move(text).error();
      // ReadQuoted has moved `rest` past the closing quote, so whatever remains is stray text.
      if (!rest.empty()) return Error{"text after the string's closing quote: " + ShownText(rest)};
      return Value::MakeString(*text);
    }
    case OSTREL_UNASSIGNED:
      break;
  }
  return Error{"no value"};
}

/// An entry line as read: the entry, and whether its string had to be repaired.
struct EntryLine {
  PersistedEntry entry;
  bool repaired = false;
};

// Reads one entry line (not blank, not a comment), or says why it is not one.
Result<EntryLine> ReadEntry(std::string_view line) {
  std::string_view rest = Trimmed(line);
  if (!rest.starts_with('"')) return Error{"an entry starts with its path in double quotes"};
  auto path = ReadQuoted(rest);
  if (!path) return Error{"the path: " + path.error().message};
  if (path->empty()) return Error{"the path is empty"};
  // A path in another form is refused rather than corrected, so one path has one spelling and the
  // duplicate check in ParseEntries can compare plain strings.
  if (wire::NormalizePath(*path) != *path) {
    return Error{"the path " + ShownText(*path) +
                 " is not in normal form (names joined by single '/', none at either end)"};
  }
  // The protocol's rules: what no client could set, no file brings back.
  if (auto why = wire::CheckPath(*path, false)) {
    return Error{"the path " + ShownText(*path) + " cannot be held: " + *why};
  }
  if (wire::InReplayTable(*path)) {
    return Error{"the path " + ShownText(*path) + " is in " + std::string{wire::kReplayTableName} +
                 "/, the table of a replayed recording, which no file brings back"};
  }
  SkipBlanks(rest);
  if (!rest.starts_with('=')) return Error{"expected '=' after the path"};
  rest.remove_prefix(1);
  SkipBlanks(rest);
  // Without a blank after the type, find_first_of gives npos and min turns it into the end of the
  // line. For `double 0.25` the type ends at 6.
  const auto typeEnd = std::min(rest.find_first_of(kBlanks), rest.size());
  const std::string_view typeName = rest.substr(0, typeEnd);
  const OSTREL_Type type = TypeFromName(typeName);
  if (type == OSTREL_UNASSIGNED) {
    return Error{typeName.empty()
                     ? "no type after '='"
                     : "unknown type " + ShownText(typeName) + " (known: boolean, double, string)"};
  }
  rest.remove_prefix(typeEnd);
  SkipBlanks(rest);
  // An empty string still passes, since its value is written as two quotes.
  if (rest.empty()) return Error{"no value after the type"};
  auto value = ReadValue(type, rest);
  if (!value) return std::move(value).error();
  // The table's text rule: a string that is not UTF-8 is held repaired.
  bool repaired = false;
  // This check comes after the quoted text is decoded, so it judges the string the table would
  // hold, not its spelling in the file.
  if ((*value)->IsString() && !wire::IsValidUtf8((*value)->GetString())) {
    *value = Value::MakeString(wire::RepairUtf8((*value)->GetString()));
    repaired = true;
  }
  return EntryLine{PersistedEntry{std::move(*path), std::move(*value)}, repaired};
}

bool IsBlankOrComment(std::string_view line) {
  line = Trimmed(line);
  return line.empty() || line.starts_with('#') || line.starts_with(';');
}

/// How many lines after the first may hold an entry (neither blank nor a comment), counted
/// up to one past `most`.
std::size_t EntryLinesUpTo(std::string_view text, std::size_t most) {
  std::size_t count = 0;
  bool first = true;
  // Stops once the count is past `most`, so an oversized text is not scanned to its end: with a
  // limit of 262144 the result is at most 262145.
  while (!text.empty() && count <= most) {
    const auto newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!first && !IsBlankOrComment(line)) ++count;
    first = false;
  }
  return count;
}

}  // namespace

std::string FormatEntries(std::span<const PersistedEntry> entries) {
  // Pointers are sorted so that the caller's entries are neither copied nor reordered.
  std::vector<const PersistedEntry*> sorted;
  sorted.reserve(entries.size());
  for (const PersistedEntry& entry : entries) {
    if (entry.value && entry.value->type() != OSTREL_UNASSIGNED) sorted.push_back(&entry);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const PersistedEntry* a, const PersistedEntry* b) { return a->path < b->path; });
  std::string out = FormatLine();
  out += '\n';
  for (const PersistedEntry* entry : sorted) AppendEntry(out, *entry);
  return out;
}

ParsedEntries ParseEntries(std::string_view text) {
  ParsedEntries parsed;
  if (text.empty()) {
    // An empty file counts as damaged, unlike a missing one: this bad line makes the caller set it
    // aside.
    parsed.badLines.push_back({1, "the file is empty: it has no format line"});
    return parsed;
  }
  if (EntryLinesUpTo(text, kMostEntries) > kMostEntries) {
    parsed.tooManyEntries = true;
    return parsed;
  }
  // The line on which each loaded path first stood. Skipped lines are not in it, so a good line
  // still loads after a bad one for the same path.
  std::unordered_map<std::string, std::size_t> lineOfPath;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto newline = text.find('\n');
    // True only for a last line with no '\n'. A text that ends in '\n' leaves nothing over, so no
    // empty extra line is seen.
    const bool cutShort = newline == std::string_view::npos;
    const std::string_view line = text.substr(0, cutShort ? text.size() : newline);
    text.remove_prefix(cutShort ? text.size() : newline + 1);
    const auto bad = [&](std::string reason) {
      if (cutShort) reason = "cut short, the file ends inside it: " + reason;
      parsed.badLines.push_back({number, std::move(reason)});
    };
    const auto take = [&](EntryLine read) {
      if (read.repaired) {
        parsed.badLines.push_back(
            {number,
             "the string of " + ShownText(read.entry.path) +
                 " is not valid UTF-8; it is loaded with U+FFFD in place of each bad sequence",
             false});
      }
      // The path is copied into the map before the entry is moved away. The two pushes below stay
      // together, because callers match entries to lines by index.
      lineOfPath.emplace(read.entry.path, number);
      parsed.entries.push_back(std::move(read.entry));
      parsed.entryLines.push_back(number);
    };

    // Checked before the format line, so a first line with a NUL byte is just a bad line and the
    // rest is still read.
    if (line.find('\0') != std::string_view::npos) {
      bad("holds NUL bytes, which no line of this format has");
      continue;
    }
    if (number == 1) {
      const auto version = FormatVersionText(line);
      if (version && *version == std::to_string(kFormatVersion)) continue;
      // "[ostrel-persistent 2]" ends the reading, since its lines may follow other rules.
      // "[ostrel-persistent x]" is no format line at all: it is reported below and the later lines
      // are read.
      if (version) {
        parsed.badLines.push_back({1, "format version " + std::string{*version} +
                                          " is not one this server reads (it reads version " +
                                          std::to_string(kFormatVersion) + ")"});
        parsed.unknownVersion = true;
        return parsed;
      }
      bad("the file does not start with the format line " + FormatLine());
      // Without it, the line may still be an entry of this format: it is read as one.
      if (auto entry = ReadEntry(line)) take(std::move(*entry));
      continue;
    }
    if (IsBlankOrComment(line)) continue;
    auto read = ReadEntry(line);
    if (!read) {
      bad(std::move(read).error().message);
      continue;
    }
    if (const auto it = lineOfPath.find(read->entry.path); it != lineOfPath.end()) {
      bad("the path " + ShownText(read->entry.path) + " is given already on line " +
          std::to_string(it->second));
      continue;
    }
    take(std::move(*read));
  }
  return parsed;
}

}  // namespace ostrel::detail::persistence
