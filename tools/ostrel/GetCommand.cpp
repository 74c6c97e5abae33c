#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "ValueText.h"

namespace ostrel::cli {

int RunGet(const GlobalOptions& options, const std::string& path) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  auto entry = client->Get(path, options.Timeout());
  if (!entry) return Report("get " + path, entry.error());
  if (options.json) {
    std::cout << EntryJson(*entry) << '\n';
  } else {
    std::cout << FormatValueText(*entry->value, false) << '\n';
  }
  client->Close();
  return kExitOk;
}

}  // namespace ostrel::cli
