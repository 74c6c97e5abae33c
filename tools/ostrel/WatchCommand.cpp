#include <chrono>
#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "PathLookup.h"
#include "Session.h"
#include "StopSignals.h"

namespace ostrel::cli {
namespace {

// How often the watch looks at the stop flag while no update arrives.
constexpr client::Timeout kStopPoll{100};

}  // namespace

int RunWatch(const GlobalOptions& options, const WatchArguments& arguments) {
  InstallStopHandlers();
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  const std::string what = "watch " + ShownPath(arguments.prefix);
  auto snapshot = client->Subscribe(arguments.prefix, options.Timeout());
  if (!snapshot) return Report(what, snapshot.error());
  if (snapshot->empty()) {
    // One write, so that the line arrives whole.
    std::cerr << ("ostrel: " + what + ": nothing under " + ShownPath(arguments.prefix) +
                  " yet; waiting for entries to appear (Ctrl-C stops)\n");
  }
  if (options.json) {
    for (const auto& entry : *snapshot) std::cout << EntryJson(entry, "snapshot") << '\n';
  } else {
    PrintTable(std::cout, *snapshot);
  }
  std::cout.flush();

  std::size_t seen = 0;
  while (!StopRequested() && (arguments.count == 0 || seen < arguments.count)) {
    auto update = client->NextUpdate(kStopPoll);
    if (!update) {
      if (update.error().kind == client::ErrorKind::kTimeout) continue;
      return Report(what, update.error());
    }
    for (const auto& entry : *update) {
      if (arguments.count != 0 && seen == arguments.count) break;
      std::cout << (options.json ? EntryJson(entry, "update") : EntryLine(entry)) << '\n';
      ++seen;
    }
    std::cout.flush();
    // A reader that went away (e.g. `| head`) ends the watch quietly.
    if (!std::cout) break;
  }
  client->Close();
  return kExitOk;
}

}  // namespace ostrel::cli
