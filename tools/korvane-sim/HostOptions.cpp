/*
 * Turns the command line into HostOptions and decides which extensions the host loads.
 * ParseHostOptions binds each option to a field of one local HostOptions, lets CLI11 parse into
 * it, then makes the checks that need the finished result: leftover words, the recording's target
 * and an empty robot path. Each way out before the last return carries no options, just the exit
 * code to stop with. ChoosePlugins works on the parsed options afterwards and adds the environment
 * and the host's own directory to the choice.
 */
#include "HostOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "EnvironmentHelp.h"
#include "HelpFormatter.h"
#include "HostDirectory.h"
#include "OptionChecks.h"
#include "RecordTarget.h"
#include "UsageError.h"
#include "halsim/Extensions.h"

namespace korvane::sim {
namespace {

// The ranges, defaults and match times in this text are typed by hand and nothing ties them to the
// code, so a change to a check below or to the match has to be repeated here.
// KORVANE_SIM_DEFAULT_PLUGIN must be a string literal, since it is joined to its neighbours at
// compile time.
constexpr const char* kDescription =
    "korvane-sim: runs a simulated robot controller and loads simulation extensions into it.\n"
    "\n"
    "Extensions are shared libraries exporting HALSIM_InitExtension. The host loads, in\n"
    "order, the files given with --plugin; without --plugin, those listed (separated by\n"
    "':') in the HALSIM_EXTENSIONS environment variable, where a list that names no file is\n"
    "an error; when that is unset or empty, the Korvane plug-in installed beside the host\n"
    "(" KORVANE_SIM_DEFAULT_PLUGIN
    " relative to the directory of korvane-sim), which serves the\n"
    "simulation on TCP port 1735.\n"
    "\n"
    "A robot program drives the simulation at a fixed period while the host plays the\n"
    "driver station's match on repeat (a few seconds disabled, 15 s autonomous, 135 s\n"
    "teleop): your own with --robot PATH (a shared library built on the robot API, see\n"
    "docs/robot.md), otherwise the demo robot: a drivetrain on PWM 0 and 1 with encoders 0\n"
    "and 1, an arm on PWM 2 with encoder 2 that follows the potentiometer on analog input 0\n"
    "and stops at the limit switch on DIO 0, and the controller's button resetting the\n"
    "encoders at each press. The loop's figures are in the table robot/loop.\n"
    "\n"
    "Everything runs on a simulated clock, which clients control through the table clock/\n"
    "(ostrel clock, the dashboard's clock bar, a Foxglove app's playback bar): it plays at a\n"
    "speed of 0.1 to 10 times real time, pauses, steps a number of robot periods, or runs\n"
    "as fast as the simulation goes.\n";

/// The variables the host reads, and those the table server of the plug-in reads.
std::string EnvironmentHelp() {
  namespace env = cli::server_environment;
  return "Environment (the host's, then the table server's that the plug-in starts):\n" +
         cli::DescribeEnvironment(
             {{HALSIM_EXTENSIONS_ENV, "extensions to load, separated by ':', without --plugin"},
              env::kPort,
              env::kListenAddress,
              env::kWebRoot,
              env::kFoxgloveOrigins,
              env::kMaxClients,
              env::kMaxClientsPerPeer,
              env::kPersistFile,
              env::kRecord,
              env::kRecordOverwrite}) +
         "A value the server cannot use is named in one line on standard error.\n";
}

// Exit codes 3 to 6 repeat the kExitRobot constants of HostRobot.h, and 2 is what UsageError
// returns; keep them in step.
constexpr const char* kFooter =
    "With --record, progress is shown on standard error (one line kept up to date on a\n"
    "terminal, a line every few seconds otherwise), and the file is completed at the stop.\n"
    "\n"
    "Once its extensions are loaded the host says where the table server listens, in one\n"
    "line on standard error (\"korvane-sim: serving on http://127.0.0.1:1735/ ...\"), and\n"
    "then runs until it gets SIGINT (Ctrl-C) or SIGTERM, or its simulated clock reaches\n"
    "--until, and stops in order: the table server first, then every change callback, so\n"
    "that no extension is called while it is torn down. Standard output belongs to the\n"
    "extensions; the host itself writes only that line and errors, to standard error.\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM or once --until is reached, 1 when an extension\n"
    "fails to load or none is named, 2 for a usage error (an unknown option, a missing or\n"
    "refused value, a --record FILE that exists without --overwrite); for --robot PATH: 3\n"
    "when there is no such file, 4 when it is no loadable shared library, 5 when it exports\n"
    "no HALSIM_CreateRobot, 6 when the robot fails to start (its constructor or StartUp\n"
    "threw).";

// Returns the exit code as well as printing, so that a caller can report and fill ParsedOptions in
// one expression. The line is joined first and written in one insertion.
int UsageError(const std::string& message) {
  std::cerr << ("korvane-sim: " + message + " (see korvane-sim --help)\n");
  return 2;
}

}  // namespace

ParsedOptions ParseHostOptions(int argc, char** argv) {
  HostOptions options;
  // The app keeps references to the fields of `options` and to `noRobot`, and writes them during
  // parse. Both must stay in place until then, which is why `options` is moved out only in the
  // last return.
  CLI::App app{kDescription, "korvane-sim"};
  cli::UseHelpFormatter(app);
  app.footer(EnvironmentHelp() + "\n" + kFooter);
  // Words no option takes are named by DescribeLeftovers rather than by CLI11.
  app.allow_extras();
  app.add_option("--plugin", options.plugins,
                 "Load the extension at PATH (repeatable, loaded in the order given); "
                 "replaces HALSIM_EXTENSIONS and the default plug-in")
      ->type_name("PATH")
      ->allow_extra_args(false);  // one path per --plugin; a second word is no path of it
  bool noRobot = false;
  CLI::Option* noRobotFlag =
      app.add_flag("--no-robot", noRobot,
                   "Run no robot program and play no match (for hosts whose extensions drive "
                   "the simulation themselves)");
  app.add_option("--robot", options.robotLibrary,
                 "Run the robot program built as the shared library PATH (exporting "
                 "HALSIM_CreateRobot) instead of the demo robot")
      ->type_name("PATH")
      ->allow_extra_args(false)
      ->excludes(noRobotFlag);
  // The default shown in the help is taken from the field at this moment, so it follows the 0.02
  // set in HostOptions. The lower bound also keeps the period above zero: 0.001 s is 1000000 ns
  // once converted for the clock.
  app.add_option("--period", options.robotPeriod,
                 "The robot loop's period in seconds, from 0.001 to 1")
      ->type_name("SECONDS")
      ->check(cli::NumberBetween(0.001, 1.0, "a number of seconds"))
      ->capture_default_str();
  // The stations by name, as the driver station numbers them (red 1 to blue 3).
  const std::vector<std::pair<std::string, std::string>> stations = {
      {"red1", "0"}, {"red2", "1"}, {"red3", "2"}, {"blue1", "3"}, {"blue2", "4"}, {"blue3", "5"}};
  // The name is replaced by its number before it is stored, so `--alliance blue2` becomes "4" and
  // then the integer 4. The default is spelled out as red1 because the field itself holds 0, which
  // would mean little in the help.
  app.add_option("--alliance", options.allianceStation,
                 "The robot's alliance station: red1, red2, red3, blue1, blue2 or blue3")
      ->type_name("STATION")
      ->transform(cli::OneOfNames(stations, "a station"))
      ->default_str("red1");
  CLI::Option* record =
      app.add_option("--record", options.recordFile,
                     "Record every change of the simulation's tables, as it is made, to the MCAP "
                     "file FILE (written as FILE.part until the host stops), for Lichtblick "
                     "and the Foxglove app")
          ->type_name("FILE")
          ->allow_extra_args(false);
  app.add_flag("--overwrite", options.overwrite, "Let --record replace an existing FILE")
      ->needs(record);
  app.add_flag("--paused", options.paused,
               "Start the simulated clock paused at 0 (clients play or step it)");
  CLI::Option* speed =
      app.add_option("--speed", options.speed,
                     "Run the simulated clock at X times real time, from 0.1 to 10")
          ->type_name("X")
          ->check(cli::NumberBetween(0.1, 10.0, "a speed factor"))
          ->capture_default_str();
  // The exclusion concerns options actually given: the default speed of 1 does not clash with
  // --fast, while `--speed 1 --fast` is a usage error.
  app.add_flag("--fast", options.fast,
               "Run the simulated clock as fast as the robot loop, the plug-in and the table "
               "go, not at a speed")
      ->excludes(speed);
  // The field is an optional, so `--until 0` (end at time 0) stays distinct from no --until at all
  // (no end). The upper bound keeps the later conversion to nanoseconds in range: 1e9 s is 1e18
  // ns, and a signed 64-bit integer holds about 9.2e18.
  app.add_option("--until", options.untilSeconds,
                 "Stop cleanly once simulated time reaches SECONDS (the recording and the "
                 "persistence file completed, exit status 0)")
      ->type_name("SECONDS")
      ->check(cli::NumberBetween(0.0, 1e9, "a number of seconds"));
  // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help would be
  // reported as a usage error and end with 2. For help, app.exit prints the text and returns 0.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return {std::nullopt, app.exit(help)};
  } catch (const CLI::ParseError& error) {
    return {std::nullopt, UsageError(cli::DescribeParseError(app, error))};
  }
  if (auto leftover = cli::DescribeLeftovers(app.remaining(), {}, false)) {
    return {std::nullopt, UsageError(*leftover)};
  }
  // Checked while parsing, so that a refused target ends the host with 2 before anything has been
  // started.
  if (!options.recordFile.empty()) {
    if (auto problem = cli::RecordTargetProblem(options.recordFile, options.overwrite)) {
      return {std::nullopt, UsageError("--record: " + *problem)};
    }
  }
  // An empty robotLibrary means the demo robot to the rest of the host. Without this check
  // `--robot ""`, for example from an unset shell variable, would quietly run the demo robot; the
  // count tells it from an absent option.
  if (app.count("--robot") != 0 && options.robotLibrary.empty()) {
    return {std::nullopt, UsageError("--robot: give the path of the robot's shared library")};
  }
  options.runRobot = !noRobot;
  return {std::move(options), 0};
}

// The first source that applies wins and the sources are never merged: one --plugin is enough for
// the environment and the default plug-in to be ignored.
PluginPlan ChoosePlugins(const HostOptions& options) {
  if (!options.plugins.empty()) return {PluginSource::kCommandLine, options.plugins};
  if (const char* list = std::getenv(HALSIM_EXTENSIONS_ENV); list != nullptr && list[0] != '\0') {
    // The paths stay empty on purpose, because the HAL library reads the variable itself. Code
    // that takes a plan must look at the source before it treats an empty list as nothing to load.
    return {PluginSource::kEnvironment, {}};
  }
  const auto directory = HostDirectory();
  if (!directory) return {PluginSource::kBesideHost, {}};
  // Normalising only rewrites the text and does not check that the file exists. With the host in
  // /opt/k/bin and a default of ../lib/libkorvane.so, the result is /opt/k/lib/libkorvane.so,
  // which reads better in an error message.
  const std::filesystem::path plugin = *directory / KORVANE_SIM_DEFAULT_PLUGIN;
  return {PluginSource::kBesideHost, {plugin.lexically_normal().string()}};
}

}  // namespace korvane::sim
