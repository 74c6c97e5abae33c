#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "Session.h"

namespace ostrel::cli {

int RunList(const GlobalOptions& options, const std::string& prefix) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  auto snapshot = client->Subscribe(prefix, options.Timeout());
  if (!snapshot) return Report("ls " + prefix, snapshot.error());
  if (options.json) {
    for (const auto& entry : *snapshot) std::cout << EntryJson(entry) << '\n';
  } else {
    PrintTable(std::cout, *snapshot);
  }
  client->Close();
  return kExitOk;
}

}  // namespace ostrel::cli
