/*
 * Turns a playback action into a single write to the server's replay/ table. The arguments are
 * checked before any connection is made, so a usage error needs no server. Reading the replay's
 * state then tells a server without a replay from other failures, and a seek also reads the
 * duration to bring its target into range before the write goes out.
 */
#include <cstdio>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "OptionChecks.h"
#include "Session.h"

namespace ostrel::cli {
namespace {

constexpr std::string_view kStatePath = "replay/state";
constexpr std::string_view kDurationPath = "replay/duration";

std::string SecondsText(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string NoReplayLine(const GlobalOptions& options) {
  return "playback: no replay is served on " + options.host + ":" + std::to_string(options.port) +
         ": start one with ostrel replay FILE.mcap";
}

// What the action writes: the entry and its value, or a usage error in `problem`.
struct Write {
  std::string path;
  // Replaced before sending when a seek has to be brought into range.
  std::shared_ptr<Value> value;
};
// A usage error shows in two ways: nullopt, or a write returned together with a filled `problem`,
// as for play with a value. The caller has to test both.
std::optional<Write> WriteFor(const PlaybackArguments& arguments, std::string& problem) {
  const std::string& action = arguments.action;
  if (action == "play" || action == "pause") {
    if (!arguments.value.empty()) problem = action + " takes no value";
    return Write{"replay/playing", Value::MakeBoolean(action == "play")};
  }
  if (action == "loop") {
    if (arguments.value == "on" || arguments.value == "off") {
      return Write{"replay/loop", Value::MakeBoolean(arguments.value == "on")};
    }
    problem = "loop takes on or off";
    return std::nullopt;
  }
  // Every action but play, pause and loop gets here, and whatever is not "seek" is handled as
  // speed. The factor is not held against its range here; a refusal comes back from the Set call.
  const auto number = korvane::cli::ParseFiniteNumber(arguments.value);
  if (!number) {
    problem = action + (action == "seek" ? " takes a number of seconds from the start, e.g. 10"
                                         : " takes a factor from 0.1 to 10, e.g. 2");
    if (!arguments.value.empty()) problem += " ('" + arguments.value + "' is none)";
    return std::nullopt;
  }
  return Write{action == "seek" ? "replay/time" : "replay/speed", Value::MakeDouble(*number)};
}

}  // namespace

int RunPlayback(const GlobalOptions& options, const PlaybackArguments& arguments) {
  std::string problem;
  std::optional<Write> write = WriteFor(arguments, problem);
  if (!write || !problem.empty()) {
    return Report("playback " + problem + " (see ostrel --help)", kExitUsage);
  }

  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;
  // The replay's table says whether the server replays at all.
  auto state = client->Get(kStatePath, options.Timeout());
  if (!state) {
    // Both the kind and the code must match, so that a timeout or a lost connection is not
    // reported as a missing replay.
    if (state.error().kind == client::ErrorKind::kServer && state.error().code == "unknown_path") {
      return Report(NoReplayLine(options), kExitUnknownPath);
    }
    return Report("playback " + arguments.action, state.error());
  }
  // A seek outside the recording goes to its nearer end, and says so.
  if (arguments.action == "seek") {
    auto duration = client->Get(kDurationPath, options.Timeout());
    if (!duration) return Report("playback seek", duration.error());
    // Without a duration of type double there is no end to compare with, and the seek goes out as
    // asked.
    if (duration->value && duration->value->IsDouble()) {
      const double asked = write->value->GetDouble();
      const double end = duration->value->GetDouble();
      // With a duration of 60, a seek to 75 becomes 60 and one to -5 becomes 0; 0 and 60
      // themselves pass without a message.
      if (asked < 0.0 || asked > end) {
        const double sought = asked < 0.0 ? 0.0 : end;
        std::cerr << ("ostrel: playback seek: " + SecondsText(asked) + " is " +
                      (asked < 0.0 ? "before the recording's start" : "past the recording's end") +
                      " (it runs 0 to " + SecondsText(end) + "); seeking " + SecondsText(sought) +
                      "\n");
        write->value = Value::MakeDouble(sought);
      }
    }
  }
  // The replay takes the write as a command; what it then does shows in the replay/ table.
  auto set = client->Set(write->path, *write->value, options.Timeout());
  // The result is already held, so the connection is closed whether the write succeeded or not.
  client->Close();
  if (!set) return Report("playback " + arguments.action, set.error());
  return kExitOk;
}

}  // namespace ostrel::cli
