// ostrel: the command-line client of an Ostrel table server.

#include <csignal>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "EnvironmentHelp.h"
#include "ExitCodes.h"
#include "HelpFormatter.h"
#include "OptionChecks.h"
#include "Options.h"
#include "ReplayCommand.h"
#include "UsageError.h"

namespace {

using namespace ostrel::cli;

// Plain text that nothing ties to the ExitCode constants, so a change to ExitCodeFor or to a
// command's exit code has to be repeated here. The last entry comes from RequestStop, which exits
// with 128 plus the signal number: 128 + 2 for SIGINT, 128 + 15 for SIGTERM.
constexpr const char* kFooter =
    "Exit status:\n"
    "  0   success\n"
    "  1   the server could not be reached, did not answer in time, or closed the connection\n"
    "  2   the path names no entry: no such entry, a table, or nothing under the prefix of ls\n"
    "      (playback: the server serves no replay; clock: it runs no simulated clock;\n"
    "      record: nothing appeared under the prefix, and no file was written)\n"
    "  3   the value was refused: not of the entry's type, or put back by the simulation,\n"
    "      which kept its own (set waits a few update periods to see it settle); for\n"
    "      playback, a speed outside 0.1 to 10\n"
    "  4   any other refusal of the server (a path it cannot hold: empty, over 255 bytes,\n"
    "      with control characters, not UTF-8; an entry that is read only, as the\n"
    "      simulation's outputs and a replay's recorded entries are; a persistent mark on a\n"
    "      server that keeps no persistence file), an answer the tool does not understand,\n"
    "      or a record FILE that cannot be written\n"
    "  5   replay: the file cannot be replayed (missing, not a regular file, not MCAP,\n"
    "      damaged before its first message, nothing to replay)\n"
    "  6   replay: the table server could not start (the port in use, say)\n"
    "  64  a usage error: an unknown command or option, a missing or malformed argument,\n"
    "      a record FILE that exists without --overwrite, whose folder is not there or\n"
    "      whose part file a recording left behind\n"
    "  130 a second Ctrl-C (143: SIGTERM) ended watch, record or replay at once";

/// What replay reads from the environment; the other commands connect where --host and
/// --port say.
std::string EnvironmentHelp() {
  namespace env = korvane::cli::server_environment;
  return "Environment (read by replay, whose table server starts as korvane-sim's does; the\n"
         "other commands connect to --host and --port):\n" +
         korvane::cli::DescribeEnvironment({env::kPort, env::kListenAddress, env::kWebRoot,
                                            env::kFoxgloveOrigins, env::kMaxClients,
                                            env::kMaxClientsPerPeer}) +
         "  " + env::kPersistFile.name + ", " + env::kRecord.name + " and " +
         env::kRecordOverwrite.name +
         " are left alone: a replay\n"
         "  neither keeps persistent entries nor records itself.\n";
}

// Must name the same commands as the add_subcommand calls in main, because DescribeLeftovers gets
// this list and not the parser's own. A new command also needs a place in commandGiven and in the
// dispatch at the end of main.
const std::vector<std::string> kCommands{"ls",     "get",    "set",      "persist", "watch",
                                         "record", "replay", "playback", "clock"};

// Shared by parse errors and leftover words, so that both end with kExitUsage and not with one of
// CLI11's own exit codes.
int UsageError(const std::string& message) {
  std::cerr << ("ostrel: " + message + " (see ostrel --help)\n");
  return kExitUsage;
}

}  // namespace

// Works in four steps: declare the options and commands, parse, derive the arguments that no
// single option holds, then run the one command chosen. The parser writes into local variables of
// this function through references, so they have to stay alive until parsing is over. Whatever the
// command returns becomes the exit status.
int main(int argc, char** argv) {
  // A closed output pipe shows up as a failed stream write, not a killed process.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{
      "Read, change and watch the entries of an Ostrel table server "
      "(korvane-sim serves its simulation on port 1735).",
      "ostrel"};
  // The settings from here to allow_extras come before the first add_subcommand because a CLI11
  // subcommand copies its parent's settings, such as the footer, fallthrough and allow_extras,
  // when it is created. Set later, they would reach the top level only.
  korvane::cli::UseHelpFormatter(app);
  app.footer(EnvironmentHelp() + "\n" + kFooter);
  // No command at all is accepted by the parser, so that case is left to the checks after parsing.
  // The maximum of one means that the dispatch below finds at most one command set.
  app.require_subcommand(0, 1);
  app.fallthrough();  // global options may also follow the command
  // Words no argument takes are named by DescribeLeftovers rather than by CLI11.
  app.allow_extras();

  GlobalOptions options;
  app.add_option("--host", options.host, "Server address")->capture_default_str();
  // The check sees the text before it is converted, so 70000 is refused as a usage error and does
  // not wrap around to another port.
  app.add_option("--port", options.port, "Server port, from 1 to 65535")
      ->type_name("PORT")
      ->capture_default_str()
      ->check(korvane::cli::WholeNumberBetween(1, 65535, "a port number"));
  app.add_flag("--json", options.json, "Print one JSON object per line");
  // The limit holds for each wait and not for the whole command: RunSet passes it separately to
  // the connection, the subscription, the write and the final read. The range in the help text is
  // typed by hand, while the check uses the GlobalOptions constants, so change them together.
  app.add_option("--timeout", options.timeoutSeconds,
                 "Seconds to wait for the connection and for each answer, from 0.001 to 86400 "
                 "(a day)")
      ->type_name("SECONDS")
      ->capture_default_str()
      ->check(korvane::cli::NumberBetween(GlobalOptions::kMinTimeoutSeconds,
                                          GlobalOptions::kMaxTimeoutSeconds,
                                          "a number of seconds"));

  std::string listPrefix;
  CLI::App* ls = app.add_subcommand(
      "ls",
      "List the entries under PREFIX (all by default), in the dashboard's order (PWM2 before "
      "PWM10); nothing under it exits with 2");
  ls->add_option("PREFIX", listPrefix, "Table path, e.g. sim/PWM");

  std::string getPath;
  CLI::App* get = app.add_subcommand(
      "get", "Print the value of the entry at PATH; a table's path names what is under it");
  get->add_option("PATH", getPath, "Entry path, e.g. sim/PWM/PWM0/speed")->required();

  SetArguments setArgs;
  CLI::App* set = app.add_subcommand(
      "set",
      "Set the entry at PATH to VALUE, then see that it stays: exit code 3 when the simulation "
      "keeps its own (put -- before a VALUE that starts with '-')");
  set->add_option("PATH", setArgs.path, "Entry path, e.g. sim/DIO/DIO0/value")->required();
  // Taken as text without a check, because the type to read it as may be known only once RunSet
  // has looked up the existing entry. A value that does not fit is therefore reported after
  // connecting, with kExitBadValue and not as a usage error.
  set->add_option("VALUE", setArgs.value, "true/false/1/0/on/off, a number, nan, inf, or text")
      ->required();
  // RunSet takes an empty type as not given and uses the existing entry's; a type given here is
  // used even when the entry exists.
  set->add_option("--type", setArgs.type, "Type of a new entry (default: the existing entry's)")
      ->type_name("TYPE")
      ->transform(korvane::cli::OneOfNames(
          {{"boolean", "boolean"}, {"double", "double"}, {"string", "string"}}, "a type"));
  // Two flags for a mark with three states: set, cleared or left unmentioned. They are joined into
  // the optional setArgs.persistent after parsing.
  bool setPersistent = false;
  bool setNotPersistent = false;
  CLI::Option* persistentFlag = set->add_flag(
      "--persistent", setPersistent, "Mark the entry persistent: the server keeps it on restart");
  // Giving both flags is a parse error, so the code after parsing can take setPersistent alone as
  // the answer.
  set->add_flag("--no-persistent", setNotPersistent, "Clear the entry's persistent mark")
      ->excludes(persistentFlag);

  PersistArguments persistArgs;
  CLI::App* persist =
      app.add_subcommand("persist",
                         "Mark the entry at PATH persistent (kept across restarts of the server), "
                         "leaving its value alone; --off clears the mark");
  persist->add_option("PATH", persistArgs.path, "Entry path, e.g. sim/Tuning/kP")->required();
  bool persistOff = false;
  persist->add_flag("--off", persistOff, "Clear the mark instead");

  WatchArguments watchArgs;
  CLI::App* watch =
      app.add_subcommand("watch",
                         "Print the entries under PREFIX as ls does, then each change as a line "
                         "in the same columns, until Ctrl-C");
  watch->add_option("PREFIX", watchArgs.prefix, "Table path, e.g. sim/DIO");
  // Starts at 1 because RunWatch reads a count of 0 as no limit: --count 0 is refused here, where
  // it would otherwise watch until stopped.
  watch->add_option("--count", watchArgs.count, "Stop after N changes")
      ->type_name("N")
      ->check(korvane::cli::WholeNumberBetween(1, std::numeric_limits<std::size_t>::max(),
                                               "a whole number of changes"));

  RecordArguments recordArgs;
  CLI::App* record = app.add_subcommand(
      "record",
      "Record the entries under PREFIX and every update to the MCAP file FILE (for Lichtblick "
      "and the Foxglove app) until Ctrl-C; updates are coalesced at the server's update period");
  record->add_option("FILE", recordArgs.file, "The MCAP file, e.g. run.mcap")->required();
  record->add_option("--prefix", recordArgs.prefix, "Table path, e.g. sim/PWM (default: all)")
      ->type_name("PREFIX");
  // The upper limit stands in the help text and in the check, so both have to change together.
  record
      ->add_option("--duration", recordArgs.durationSeconds,
                   "Stop after SECONDS, at most 86400 (a day); without it, at Ctrl-C")
      ->type_name("SECONDS")
      ->check(korvane::cli::NumberBetween(0.001, 86400, "a number of seconds"));
  record->add_flag("--overwrite", recordArgs.overwrite, "Replace an existing FILE");

  ReplayArguments replayArgs;
  CLI::App* replay = app.add_subcommand(
      "replay",
      "Serve the recording FILE as korvane-sim serves a live run (port 1735, OSTREL_PORT; the "
      "dashboard, this tool and Foxglove clients watch and control it), until Ctrl-C");
  replay->add_option("FILE", replayArgs.file, "The MCAP file, e.g. run.mcap")->required();
  replay->add_flag("--loop", replayArgs.loop, "Start again from the beginning at the end");
  replay->add_option("--speed", replayArgs.speed, "Speed factor, from 0.1 to 10")
      ->type_name("X")
      ->capture_default_str()
      ->check(korvane::cli::NumberBetween(0.1, 10, "a speed factor"));
  replay->add_flag("--paused", replayArgs.paused, "Start paused at the beginning");

  PlaybackArguments playbackArgs;
  CLI::App* playback = app.add_subcommand(
      "playback",
      "Control the replay the server serves: play, pause, seek SECONDS, speed X (0.1 to 10), "
      "loop on|off (ostrel ls replay shows where it is)");
  playback->add_option("ACTION", playbackArgs.action, "play, pause, seek, speed or loop")
      ->required()
      ->transform(korvane::cli::OneOfNames({{"play", "play"},
                                            {"pause", "pause"},
                                            {"seek", "seek"},
                                            {"speed", "speed"},
                                            {"loop", "loop"}},
                                           "a playback action"));
  // Optional for the parser, since play and pause need no value, and unchecked here, since what is
  // valid depends on the action: 20 may suit seek but is beyond the range of speed.
  playback->add_option("VALUE", playbackArgs.value,
                       "Seconds from the start for seek, the factor for speed, on or off for loop");

  ClockArguments clockArgs;
  CLI::App* clock = app.add_subcommand(
      "clock",
      "Show the simulated clock of korvane-sim, or control it: play, pause, step [N] (N robot "
      "periods, 1 by default, then paused), speed X (0.1 to 10); each waits until the clock "
      "shows it, then prints the state");
  // Not required, unlike the action of playback: clock without an action shows the state.
  clock->add_option("ACTION", clockArgs.action, "play, pause, step or speed")
      ->transform(korvane::cli::OneOfNames(
          {{"play", "play"}, {"pause", "pause"}, {"step", "step"}, {"speed", "speed"}},
          "a clock action"));
  clock->add_option("VALUE", clockArgs.value, "Robot periods for step, the factor for speed");

  // The order of the handlers matters. Both help exceptions derive from CLI::ParseError, so with
  // that handler first, a request for help would be reported as a usage error. For help, app.exit
  // prints the text and returns 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    return UsageError(korvane::cli::DescribeParseError(app, error));
  }
  // A CLI11 app converts to true once it has been parsed, so this tells whether any command was
  // named.
  const bool commandGiven =
      *ls || *get || *set || *persist || *watch || *record || *replay || *playback || *clock;
  // options.port holds a default even when --port is absent, so only the option's count tells
  // whether it was given. With OSTREL_PORT=5000, a plain replay leaves port empty and the variable
  // can apply, while replay --port 1735 passes on 1735 although that equals the default.
  if (*replay && app.get_option("--port")->count() > 0) replayArgs.port = options.port;
  // Neither flag leaves the optional empty, and RunSet then calls the Set overload that takes no
  // mark. --persistent gives true, --no-persistent gives false.
  if (setPersistent || setNotPersistent) setArgs.persistent = setPersistent;
  persistArgs.persistent = !persistOff;
  // allow_extras lets unknown words through the parser, so they are caught here, before any
  // command runs: a stray word after set stops the tool before anything is written.
  if (auto leftover = korvane::cli::DescribeLeftovers(app.remaining(), kCommands, commandGiven)) {
    return UsageError(*leftover);
  }

  try {
    if (*ls) return RunList(options, listPrefix);
    if (*get) return RunGet(options, getPath);
    if (*set) return RunSet(options, setArgs);
    if (*persist) return RunPersist(options, persistArgs);
    if (*watch) return RunWatch(options, watchArgs);
    if (*record) return RunRecord(options, recordArgs);
    // The one command that is not given the global options: it starts a server instead of
    // connecting to one, and only the port reaches it, through replayArgs.
    if (*replay) return RunReplay(replayArgs);
    if (*playback) return RunPlayback(options, playbackArgs);
    if (*clock) return RunClock(options, clockArgs);
  } catch (const std::exception& e) {
    // Keeps an exception that escapes a command from terminating the process, and gives scripts an
    // ordinary exit code.
    std::cerr << "ostrel: unexpected failure: " << e.what() << '\n';
    return kExitOtherError;
  }
  // Reached only when no command was parsed and DescribeLeftovers had nothing to report.
  return kExitOtherError;
}
