/*
 * Works out what a path means from the entries a subscription returns, and words the answer for
 * messages. LookUp normalises the path first, so that it compares equal to the paths in the
 * snapshot, then splits the matches into the entry itself and the names one level below.
 * ReportTable joins these steps for commands whose path turned out to be no entry.
 */
#include "PathLookup.h"

#include <algorithm>

#include "NaturalOrder.h"
#include "Session.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::cli {

std::string NormalisedPath(std::string_view path) {
  std::string normalised;
  std::size_t start = 0;
  // For "/a//b/" the empty segments at 0 and 3 are skipped, and "a" and "b" join as "a/b". The min
  // turns a missing last slash into the end of the path.
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) {
      if (!normalised.empty()) normalised += '/';
      normalised.append(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return normalised;
}

PathLookup LookUp(const std::vector<client::EntryValue>& snapshot, std::string_view path) {
  PathLookup lookup;
  const std::string at = NormalisedPath(path);
  // The slash keeps "a" from matching "ab/c"; for the root it is left off, so that every path
  // matches.
  const std::string under = at.empty() ? "" : at + "/";
  for (const client::EntryValue& entry : snapshot) {
    if (entry.path == at) {
      lookup.entry = &entry;
      continue;
    }
    if (entry.path.compare(0, under.size(), under) != 0) continue;
    const std::string_view rest = std::string_view{entry.path}.substr(under.size());
    const std::size_t slash = rest.find('/');
    // Under "a", both "a/b/c" and "a/b/d" give "b/", while an entry "a/b" gives "b" and stays a
    // name of its own.
    std::string name{rest.substr(0, slash)};
    if (slash != std::string_view::npos) name += '/';
    lookup.children.push_back(std::move(name));
  }
  std::sort(lookup.children.begin(), lookup.children.end(), NaturalLess{});
  // Unique drops only neighbours, so it relies on the sort just before.
  lookup.children.erase(std::unique(lookup.children.begin(), lookup.children.end()),
                        lookup.children.end());
  return lookup;
}

std::string TableText(std::string_view path, const std::vector<std::string>& children) {
  std::string text = ShownPath(path) + " is a table, not an entry; under it: ";
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i != 0) text += ", ";
    text += children[i];
  }
  return text;
}

std::optional<int> ReportTable(client::Client& client, std::string_view path,
                               client::Timeout timeout) {
  auto snapshot = client.Subscribe(path, timeout);
  // A failed query also gives nullopt, which leaves the caller to report its own first error.
  if (!snapshot || snapshot->empty()) return std::nullopt;
  return Report(TableText(NormalisedPath(path), LookUp(*snapshot, path).children),
                kExitUnknownPath);
}

std::string ShownPath(std::string_view path) {
  const bool plain = !path.empty() && std::none_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  // Shown repaired, so that the line stays UTF-8; the reason names the bad byte.
  if (!client::IsValidUtf8(path)) return client::QuoteJson(path);
  return plain ? std::string{path} : client::QuoteJson(path);
}

}  // namespace ostrel::cli
