/*
 * Takes one snapshot of what lies under a prefix, then sorts and prints it as JSON lines or as an
 * aligned table.
 */
#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "PathLookup.h"
#include "Session.h"

namespace ostrel::cli {

int RunList(const GlobalOptions& options, const std::string& prefix) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  const std::string what = "ls " + ShownPath(prefix);
  auto snapshot = client->Subscribe(prefix, options.Timeout());
  if (!snapshot) return Report(what, snapshot.error());
  // The snapshot is complete in memory, so the printing needs no connection.
  client->Close();
  // An empty snapshot is a successful answer; only this check makes it a failure.
  if (snapshot->empty()) {
    return Report(what + ": no entry under " + ShownPath(prefix), kExitUnknownPath);
  }
  SortByPath(*snapshot);
  if (options.json) {
    for (const auto& entry : *snapshot) std::cout << EntryJson(entry) << '\n';
  } else {
    PrintTable(std::cout, *snapshot);
  }
  return kExitOk;
}

}  // namespace ostrel::cli
