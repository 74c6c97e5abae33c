#pragma once

// How the tool prints entries: aligned text for people, or one JSON object per line.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/client/Client.h"

namespace ostrel::cli {

/// Writes `entries` as a table, one line each: path, type, value (strings quoted), and the
/// word "writable" for entries whose writes reach the simulation.
void PrintTable(std::ostream& out, const std::vector<client::EntryValue>& entries);

/// One entry as one line of text: path, type and value, without alignment.
std::string EntryLine(const client::EntryValue& entry);

/// One entry as a JSON object: path, type, value and, when known, writable. A non-empty
/// `event` comes first as "event".
std::string EntryJson(const client::EntryValue& entry, std::string_view event = {});

}  // namespace ostrel::cli
