/*
 * Sets or clears an entry's persistent mark with one request, falling back to a table lookup when
 * the path names no entry. Success is silent unless JSON is asked for.
 */
#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "PathLookup.h"
#include "Session.h"

namespace ostrel::cli {

int RunPersist(const GlobalOptions& options, const PersistArguments& arguments) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  const std::string what = "persist " + ShownPath(arguments.path);
  auto marked = client->SetPersistent(arguments.path, arguments.persistent, options.Timeout());
  if (!marked) {
    // No entry; a table there is named with what is under it, as get names it.
    if (marked.error().code == "unknown_path") {
      if (auto table = ReportTable(*client, arguments.path, options.Timeout())) return *table;
    }
    return Report(what, marked.error());
  }
  if (options.json) {
    // The entry is read back to print what the server now holds; if this read fails, the command
    // fails although the mark has already been changed.
    auto held = client->Get(arguments.path, options.Timeout());
    if (!held) return Report(what, held.error());
    std::cout << EntryJson(*held) << '\n';
  }
  client->Close();
  return kExitOk;
}

}  // namespace ostrel::cli
