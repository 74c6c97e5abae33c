#pragma once

// One line for each usage error of a command-line tool: CLI11's own words where they are
// clear, ours where they are not.
//
// The tools let CLI11 collect the words it cannot place (allow_extras), so that an unknown
// command or option is named here instead of in CLI11's "A subcommand is required" or
// "The following arguments were not expected".

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvane::cli {

/// The error `app` (or one of its subcommands) threw while parsing, as one line without
/// the program's name: "--plugin: give a PATH" for an option without its value, the
/// validator's message ("--period: 'nan' is not ...") for a refused value.
std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error);

/// What is wrong with the words left after parsing: an unknown option, a word no
/// argument takes, or, when the app has `commands` and none was given, a word that is no
/// command ("'frob' is not a command: give ls, get, set or watch") or no word at all.
/// Nullopt when nothing is wrong.
std::optional<std::string> DescribeLeftovers(const std::vector<std::string>& leftovers,
                                             const std::vector<std::string>& commands,
                                             bool commandGiven);

}  // namespace korvane::cli
