/*
 * Fetches one entry over a fresh connection and prints it as JSON or as its bare value; an unknown
 * path costs a second query, which tells a table from a path with nothing under it.
 */
#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "PathLookup.h"
#include "Session.h"
#include "ValueText.h"

namespace ostrel::cli {

int RunGet(const GlobalOptions& options, const std::string& path) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  const std::string what = "get " + ShownPath(path);
  auto entry = client->Get(path, options.Timeout());
  if (!entry) {
    // No entry; a table there is named with what is under it.
    if (entry.error().code == "unknown_path") {
      if (auto table = ReportTable(*client, path, options.Timeout())) return *table;
    }
    return Report(what, entry.error());
  }
  if (options.json) {
    std::cout << EntryJson(*entry) << '\n';
  } else {
    // False leaves strings unquoted, where the table's value column asks for quotes.
    std::cout << FormatValueText(*entry->value, false) << '\n';
  }
  client->Close();
  return kExitOk;
}

}  // namespace ostrel::cli
