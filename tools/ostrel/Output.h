#pragma once

// How the tool prints entries: aligned text for people, or one JSON object per line.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/client/Client.h"

namespace ostrel::cli {

/// Sorts `entries` by path in the order the dashboard shows them (see NaturalOrder.h).
void SortByPath(std::vector<client::EntryValue>& entries);

/// The columns of the tool's table: path, type, value (strings quoted), then what the entry
/// is besides its value ("writable" for an entry whose writes reach the simulation,
/// "persistent" for one the server keeps across restarts). Each column is as wide as the
/// widest of the entries it has seen, so that lines printed later, one by one, line up
/// with the table printed first.
class TableColumns {
 public:
  /// Makes the columns wide enough for `entries`.
  void Widen(const std::vector<client::EntryValue>& entries);
  /// Makes the columns wide enough for `entry`.
  void Widen(const client::EntryValue& entry);
  /// `entry` as one line of the table, without the newline and without trailing spaces.
  std::string Line(const client::EntryValue& entry) const;

 private:
  std::size_t m_path = 0;
  std::size_t m_type = 0;
  std::size_t m_value = 0;
};

/// Writes `entries` as a table (see TableColumns), one line each.
void PrintTable(std::ostream& out, const std::vector<client::EntryValue>& entries);

/// One entry as a JSON object: path, type, value and, when known, writable. A non-empty
/// `event` comes first as "event".
std::string EntryJson(const client::EntryValue& entry, std::string_view event = {});

}  // namespace ostrel::cli
