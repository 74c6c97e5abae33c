#include "HostOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <system_error>

#include "halsim/Extensions.h"

namespace korvane::sim {
namespace {

constexpr const char* kDescription =
    "korvane-sim: runs a simulated robot controller and loads simulation extensions into it.\n"
    "\n"
    "Extensions are shared libraries exporting HALSIM_InitExtension. The host loads, in\n"
    "order, the files given with --plugin; without --plugin, those listed (separated by\n"
    "':') in the HALSIM_EXTENSIONS environment variable; when that is unset or empty, the\n"
    "Korvane plug-in installed beside the host (" KORVANE_SIM_DEFAULT_PLUGIN
    " relative to the\n"
    "directory of korvane-sim), which serves the simulation on TCP port 1735.\n"
    "\n"
    "Unless --no-robot is given, a demo robot program drives the simulation at a fixed\n"
    "period: a match cycle on the driver station, a drivetrain on PWM 0 and 1 with\n"
    "encoders 0 and 1, an arm on PWM 2 with encoder 2 that follows the potentiometer on\n"
    "analog input 0 and stops at the limit switch on DIO 0, and the controller's button\n"
    "resetting the encoders.\n";

constexpr const char* kFooter =
    "The host then runs until it gets SIGINT (Ctrl-C) or SIGTERM and stops in order: the\n"
    "table server first, then every change callback, so that no extension is called while\n"
    "it is torn down. Standard output belongs to the extensions; the host itself writes only\n"
    "errors, to standard error.\n"
    "\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when an extension fails to load, 2 for a\n"
    "usage error.";

}  // namespace

ParsedOptions ParseHostOptions(int argc, char** argv) {
  HostOptions options;
  CLI::App app{kDescription, "korvane-sim"};
  app.footer(kFooter);
  app.add_option("--plugin", options.plugins,
                 "Load the extension at PATH (repeatable, loaded in the order given); "
                 "replaces HALSIM_EXTENSIONS and the default plug-in")
      ->type_name("PATH")
      ->allow_extra_args(false);  // one path per --plugin; a second word is no path of it
  app.add_flag("!--no-robot", options.runRobot,
               "Do not run the demo robot program (for hosts whose extensions drive the "
               "simulation themselves)");
  app.add_option("--period", options.robotPeriod, "The demo robot's loop period in seconds")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 1.0))
      ->capture_default_str();
  const std::map<std::string, int> stations = {{"red1", 0},  {"red2", 1},  {"red3", 2},
                                               {"blue1", 3}, {"blue2", 4}, {"blue3", 5}};
  app.add_option("--alliance", options.allianceStation,
                 "The demo robot's alliance station: red1, red2, red3, blue1, blue2 or blue3")
      ->type_name("STATION")
      ->transform(CLI::CheckedTransformer(stations, CLI::ignore_case))
      ->default_str("red1");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return {std::nullopt, app.exit(help)};
  } catch (const CLI::ParseError& error) {
    std::cerr << "korvane-sim: " << error.what() << " (see korvane-sim --help)\n";
    return {std::nullopt, 2};
  }
  return {std::move(options), 0};
}

PluginPlan ChoosePlugins(const HostOptions& options) {
  if (!options.plugins.empty()) return {PluginSource::kCommandLine, options.plugins};
  if (const char* list = std::getenv(HALSIM_EXTENSIONS_ENV); list != nullptr && list[0] != '\0') {
    return {PluginSource::kEnvironment, {}};
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {PluginSource::kBesideHost, {}};
  const std::filesystem::path plugin = self.parent_path() / KORVANE_SIM_DEFAULT_PLUGIN;
  return {PluginSource::kBesideHost, {plugin.lexically_normal().string()}};
}

}  // namespace korvane::sim
