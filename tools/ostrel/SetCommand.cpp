#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "PathLookup.h"
#include "Session.h"
#include "ValueText.h"
#include "WriteSettling.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::cli {
namespace {

// The latest value of `path` among `updates`, or `latest` when none names it.
std::shared_ptr<Value> LatestIn(const std::vector<std::vector<client::EntryValue>>& updates,
                                const std::string& path, std::shared_ptr<Value> latest) {
  for (const auto& update : updates) {
    for (const auto& entry : update) {
      // No early exit: a later match replaces an earlier one, so updates of 1 and then 2 give 2.
      if (entry.path == path) latest = entry.value;
    }
  }
  return latest;
}

// Follows the entry's updates until `settling` says the watch is over.
void FollowUntilSettled(client::Client& client, const std::string& path, WriteSettling& settling) {
  for (;;) {
    const auto now = WriteSettling::Clock::now();
    if (settling.Ended(now)) return;
    // Rounded up, because a remainder shorter than one tick would otherwise become a zero wait and
    // the loop could spin until the deadline.
    const auto left = std::chrono::ceil<client::Timeout>(settling.Until() - now);
    auto update = client.NextUpdate(left);
    if (!update) {
      if (update.error().kind == client::ErrorKind::kTimeout) continue;
      return;  // the Get that follows reports a closed connection
    }
    // The clock is read again because `now` dates from before the wait; stamping the update with
    // it would cut the quiet time short.
    const auto at = WriteSettling::Clock::now();
    for (const auto& entry : *update) {
      if (entry.path == path) settling.Seen(entry.value, at);
    }
  }
}

}  // namespace

int RunSet(const GlobalOptions& options, const SetArguments& arguments) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;

  const std::string what = "set " + ShownPath(arguments.path);
  const std::string path = NormalisedPath(arguments.path);
  if (path.empty()) {
    // The root is no entry, and the server says why it takes no such path.
    auto probe = client->Get(arguments.path, options.Timeout());
    if (!probe) return Report(what, probe.error());
  }
  // Subscribed before the write, so that the simulation's answer to it is seen.
  auto snapshot = client->Subscribe(arguments.path, options.Timeout());
  if (!snapshot) return Report(what, snapshot.error());
  const PathLookup lookup = LookUp(*snapshot, arguments.path);
  if (lookup.entry == nullptr && !lookup.children.empty()) {
    return Report(TableText(path, lookup.children), kExitUnknownPath);
  }
  OSTREL_Type type = TypeFromName(arguments.type);
  if (arguments.type.empty()) {
    if (lookup.entry == nullptr) {
      return Report(ShownPath(arguments.path) +
                        " does not exist; give --type boolean|double|string to create it",
                    kExitUnknownPath);
    }
    type = lookup.entry->type;
  }
  auto value = ParseValueText(type, arguments.value);
  if (!value) {
    const std::string hint =
        type == OSTREL_BOOLEAN ? " (use true/false, 1/0 or on/off)" : " (e.g. 0.5, -1e3, nan, inf)";
    return Report(
        what + ": '" + arguments.value + "' is not a " + std::string{TypeName(type)} + hint,
        kExitBadValue);
  }
  if (value->IsString() && !client::IsValidUtf8(value->GetString())) {
    // The table's text rule: the string is set repaired, and the tool says so.
    value = Value::MakeString(client::RepairUtf8(value->GetString()));
    std::cerr << ("ostrel: " + what +
                  ": the value is not valid UTF-8; it is set with U+FFFD in place of each bad "
                  "sequence\n");
  }
  auto set = arguments.persistent
                 ? client->Set(arguments.path, *value, *arguments.persistent, options.Timeout())
                 : client->Set(arguments.path, *value, options.Timeout());
  if (!set) return Report(what, set.error());

  // What the subscription reported before the write was stored is the value it replaced.
  const std::shared_ptr<Value> before =
      LatestIn(client->TakeReceivedUpdates(), path, lookup.entry ? lookup.entry->value : nullptr);
  WriteSettling settling{value, before, WriteSettling::Clock::now(),
                         WriteSettling::TimingFor(client->Hello().updateRate, options.Timeout())};
  FollowUntilSettled(*client, path, settling);
  auto held = client->Get(arguments.path, options.Timeout());
  if (!held) return Report(what, held.error());
  if (options.json) std::cout << EntryJson(*held) << '\n';
  const WriteOutcome outcome = settling.Judge(*held->value);
  client->Close();
  if (outcome == WriteOutcome::kKept) {
    return Report(what + ": the simulation kept " + FormatValueText(*held->value, true) +
                      " (it did not take " + FormatValueText(*value, true) + ")",
                  kExitBadValue);
  }
  if (outcome == WriteOutcome::kTakenAs) {
    std::cerr << ("ostrel: " + what + ": the simulation took it as " +
                  FormatValueText(*held->value, true) + "\n");
  }
  return kExitOk;
}

}  // namespace ostrel::cli
