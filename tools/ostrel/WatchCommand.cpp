#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_map>

#include "Commands.h"
#include "Output.h"
#include "PathLookup.h"
#include "Session.h"
#include "StopSignals.h"

namespace ostrel::cli {
namespace {

// How often the watch looks at the stop flag while no update arrives.
constexpr client::Timeout kStopPoll{100};

/// What the watch last printed of each entry, so that it prints changes only: the server
/// may send a value of the snapshot once more in the first update (and an update leaves
/// out `writable` for entries the client was told of), which is no change of the entry.
class ShownEntries {
 public:
  void Remember(const client::EntryValue& entry) { m_shown[entry.path] = entry; }

  /// Fills in what an update leaves out, as last shown. False when `entry` shows nothing
  /// new: the same type, value and persistent mark as last printed.
  bool Complete(client::EntryValue& entry) const {
    const auto shown = m_shown.find(entry.path);
    if (shown == m_shown.end()) return true;
    const client::EntryValue& last = shown->second;
    if (!entry.writable) entry.writable = last.writable;
    return entry.type != last.type || entry.persistent != last.persistent ||
           !(*entry.value == *last.value);
  }

 private:
  std::unordered_map<std::string, client::EntryValue> m_shown;
};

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
  SortByPath(*snapshot);
  ShownEntries shown;
  // Change lines line up with the snapshot's table, widening as wider values come.
  TableColumns columns;
  columns.Widen(*snapshot);
  for (const auto& entry : *snapshot) {
    std::cout << (options.json ? EntryJson(entry, "snapshot") : columns.Line(entry)) << '\n';
    shown.Remember(entry);
  }
  std::cout.flush();

  std::size_t seen = 0;
  while (!StopRequested() && (arguments.count == 0 || seen < arguments.count)) {
    auto update = client->NextUpdate(kStopPoll);
    if (!update) {
      if (update.error().kind == client::ErrorKind::kTimeout) continue;
      return Report(what, update.error());
    }
    SortByPath(*update);
    for (auto& entry : *update) {
      if (arguments.count != 0 && seen == arguments.count) break;
      if (!shown.Complete(entry)) continue;
      columns.Widen(entry);
      std::cout << (options.json ? EntryJson(entry, "update") : columns.Line(entry)) << '\n';
      shown.Remember(entry);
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
