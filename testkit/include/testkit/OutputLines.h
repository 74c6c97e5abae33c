#pragma once

// A program's output split into its lines, for tests that check what a child printed line by
// line (ChildProcess.h runs it).

#include <sstream>
#include <string>
#include <vector>

namespace korvane::testing {

/// The lines of `text`, without their ends of line; a last line without one is a line too,
/// and an empty text has none.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace korvane::testing
