// ostrel: the command-line client of an Ostrel table server.

#include <csignal>
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "ExitCodes.h"
#include "Options.h"

int main(int argc, char** argv) {
  // A closed output pipe shows up as a failed stream write, not a killed process.
  std::signal(SIGPIPE, SIG_IGN);

  using namespace ostrel::cli;
  CLI::App app{
      "Read, change and watch the entries of an Ostrel table server "
      "(korvane-sim serves its simulation on port 1735)."};
  app.require_subcommand(1);
  app.fallthrough();  // global options may also follow the command

  GlobalOptions options;
  app.add_option("--host", options.host, "Server address")->capture_default_str();
  app.add_option("--port", options.port, "Server port")
      ->capture_default_str()
      ->check(CLI::Range(1, 65535));
  app.add_flag("--json", options.json, "Print one JSON object per line");
  app.add_option("--timeout", options.timeoutSeconds,
                 "Seconds to wait for the connection and for each answer")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);

  std::string listPrefix;
  CLI::App* ls = app.add_subcommand("ls", "List the entries under PREFIX (all by default)");
  ls->add_option("PREFIX", listPrefix, "Table path, e.g. sim/PWM");

  std::string getPath;
  CLI::App* get = app.add_subcommand("get", "Print the value of the entry at PATH");
  get->add_option("PATH", getPath, "Entry path, e.g. sim/PWM/PWM0/speed")->required();

  SetArguments setArgs;
  CLI::App* set = app.add_subcommand(
      "set", "Set the entry at PATH to VALUE (put -- before a VALUE that starts with '-')");
  set->add_option("PATH", setArgs.path, "Entry path, e.g. sim/DIO/DIO0/value")->required();
  set->add_option("VALUE", setArgs.value, "true/false/1/0/on/off, a number, nan, inf, or text")
      ->required();
  set->add_option("--type", setArgs.type, "Type of a new entry (default: the existing entry's)")
      ->check(CLI::IsMember({"boolean", "double", "string"}));

  WatchArguments watchArgs;
  CLI::App* watch =
      app.add_subcommand("watch", "Print the entries under PREFIX, then every change until Ctrl-C");
  watch->add_option("PREFIX", watchArgs.prefix, "Table path, e.g. sim/DIO");
  watch->add_option("--count", watchArgs.count, "Stop after N changes")->check(CLI::PositiveNumber);

  CLI11_PARSE(app, argc, argv);

  try {
    if (*ls) return RunList(options, listPrefix);
    if (*get) return RunGet(options, getPath);
    if (*set) return RunSet(options, setArgs);
    if (*watch) return RunWatch(options, watchArgs);
  } catch (const std::exception& e) {
    std::cerr << "ostrel: unexpected failure: " << e.what() << '\n';
    return kExitOtherError;
  }
  return kExitOtherError;
}
