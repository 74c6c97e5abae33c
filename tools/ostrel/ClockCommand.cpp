/*
 * Shows the simulated clock of a server, or writes one entry of it and waits until the clock's own
 * entries show the write was taken. RunClock checks the arguments before it connects, then builds
 * a ClockView from the subscription's snapshot; without a view nothing is written. CommandFor
 * pairs the entry to write with the condition that Taken tests on the view. The view moves forward
 * in order: snapshot, updates received around the write, a fresh read, then updates awaited until
 * a deadline.
 */
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "ClockView.h"
#include "Commands.h"
#include "OptionChecks.h"
#include "Session.h"
#include "ostrel/client/JsonText.h"

namespace ostrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string NoClockLine(const GlobalOptions& options) {
  return "clock: the server on " + options.host + ":" + std::to_string(options.port) +
         " runs no simulated clock (a replay is controlled with ostrel playback)";
}

// What an action writes, and when the clock shows that it has taken it.
struct Command {
  std::string path;
  std::shared_ptr<Value> value;
  enum class Until { kStill, kPlaying, kSpeed, kStepDone } until;
  // Compared by Taken for kSpeed; the other conditions leave it at 0.
  double speed = 0.0;
};

// Fills `problem` whenever it returns nothing. The text lacks the leading "clock ", which RunClock
// adds.
std::optional<Command> CommandFor(const ClockArguments& arguments, std::string& problem) {
  const std::string& action = arguments.action;
  // For "step x" the message ends in " ('x' is none)"; a bare "speed" has no value to quote and
  // adds nothing.
  const std::string given =
      arguments.value.empty() ? std::string{} : " ('" + arguments.value + "' is none)";
  if (action == "play" || action == "pause") {
    if (!arguments.value.empty()) {
      problem = action + " takes no value";
      return std::nullopt;
    }
    const bool play = action == "play";
    return Command{std::string{kClockPlayingPath}, Value::MakeBoolean(play),
                   play ? Command::Until::kPlaying : Command::Until::kStill};
  }
  if (action == "step") {
    const auto steps = ParseSteps(arguments.value);
    if (!steps) {
      problem = "step takes a whole number of robot periods from 1 to 1000000" + given;
      return std::nullopt;
    }
    return Command{std::string{kClockStepPath}, Value::MakeDouble(*steps),
                   Command::Until::kStepDone};
  }
  const auto speed = korvane::cli::ParseFiniteNumber(arguments.value);
  if (!speed) {
    problem = "speed takes a factor from 0.1 to 10, e.g. 2" + given;
    return std::nullopt;
  }
  return Command{std::string{kClockSpeedPath}, Value::MakeDouble(*speed), Command::Until::kSpeed,
                 *speed};
}

bool Taken(const Command& command, const ClockView& view, bool stepEnded) {
  switch (command.until) {
    case Command::Until::kStill:
      return view.Still();
    case Command::Until::kPlaying:
      return view.state == "playing";
    case Command::Until::kSpeed:
      // An exact comparison: the view must hold the very double that was written. Fast has to be
      // off too, because DescribeClock shows no speed while it is on.
      return view.speed == command.speed && !view.fast;
    case Command::Until::kStepDone:
      // A clock that was paused beforehand can be still before the step has run, so stillness
      // alone proves nothing here.
      return stepEnded && view.Still();
  }
  return false;
}

int Show(const GlobalOptions& options, const ClockView& view) {
  std::cout << (options.json ? ClockJson(view) : DescribeClock(view)) << '\n';
  return std::cout ? kExitOk : kExitOtherError;
}

}  // namespace

int RunClock(const GlobalOptions& options, const ClockArguments& arguments) {
  std::string problem;
  std::optional<Command> command;
  if (!arguments.action.empty()) {
    command = CommandFor(arguments, problem);
    if (!command) return Report("clock " + problem + " (see ostrel --help)", kExitUsage);
  } else if (!arguments.value.empty()) {
    return Report("clock takes an action before a value: play, pause, step or speed", kExitUsage);
  }

  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  const std::string what = arguments.action.empty() ? "clock" : "clock " + arguments.action;
  auto snapshot = client->Subscribe(kClockTable, options.Timeout());
  if (!snapshot) return Report(what, snapshot.error());
  std::optional<ClockView> view = ReadClock(*snapshot);
  if (!view) return Report(NoClockLine(options), kExitUnknownPath);
  if (!command) return Show(options, *view);

  // The subscription is already open, so changes that follow this write can arrive as updates.
  auto set = client->Set(command->path, *command->value, options.Timeout());
  if (!set) return Report(what, set.error());
  // What the subscription heard before the write was stored is older than the write, but
  // newer than the snapshot.
  for (const auto& update : client->TakeReceivedUpdates()) ApplyClockUpdate(*view, update);

  // The clock shows a command taken once it has run it: a step once the robot's iterations
  // have run (their changes are in the table then) and the clock has paused, its entry back
  // at 0. A short step is often done by now: the table is read once before waiting for the
  // updates, which the server may space by its update period.
  std::vector<client::EntryValue> now;
  // The step entry is read first: if it is back at 0, the state and time read after it are no
  // older than that 0. The period is not read again and stays as the view has it.
  for (const std::string_view path :
       {kClockStepPath, kClockStatePath, kClockTimePath, kClockSpeedPath, kClockFastPath}) {
    auto entry = client->Get(path, options.Timeout());
    if (!entry) return Report(what, entry.error());
    now.push_back(std::move(entry).value());
  }
  ApplyClockUpdate(*view, now);
  // Once true it stays true. After "step 5" a read of 5 gives false, and the loop waits for an
  // update that carries 0.
  bool stepEnded = view->step == 0.0;
  // The wait gets a full timeout of its own, counted from here; the requests above were each given
  // theirs.
  const auto deadline = Clock::now() + options.Timeout();
  while (!Taken(*command, *view, stepEnded)) {
    const auto left = std::chrono::duration_cast<client::Timeout>(deadline - Clock::now());
    if (left <= client::Timeout::zero()) {
      return Report(what + ": the clock did not show it within " +
                        client::FormatDouble(options.timeoutSeconds) +
                        " s (give --timeout SECONDS to wait longer)",
                    kExitConnection);
    }
    auto update = client->NextUpdate(left);
    if (!update) {
      // Back to the loop's head, where the deadline check writes the message.
      if (update.error().kind == client::ErrorKind::kTimeout) continue;
      return Report(what, update.error());
    }
    ApplyClockUpdate(*view, *update);
    // Each entry is checked because the view keeps only the last value: a 0 followed by a new
    // count in one update would be missed.
    for (const client::EntryValue& entry : *update) {
      if (entry.path == kClockStepPath && entry.value->type() == OSTREL_DOUBLE &&
          entry.value->GetDouble() == 0.0) {
        stepEnded = true;
      }
    }
  }
  client->Close();
  return Show(options, *view);
}

}  // namespace ostrel::cli
