#pragma once

// Strict readings of option values for the command-line tools, and CLI11 validators built
// on them. A value is read whole: no space around it, no hexadecimal, no "nan" or "inf",
// and a number must lie in its range. A refused value gets a message that names the value
// given and what is accepted; CLI11 puts the option's name before it, e.g.
//   --period: 'nan' is not a number of seconds between 0.001 and 1

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::cli {

/// `text` as a finite decimal number ("0.02", "-1e3", "+2"); nullopt for anything else,
/// a number too large for a double included.
std::optional<double> ParseFiniteNumber(std::string_view text);

/// `text` as a decimal whole number from 0 to 2^64-1 ("42", "+42"); nullopt for anything
/// else, a sign, a fraction or a number beyond that range included.
std::optional<std::uint64_t> ParseWholeNumber(std::string_view text);

/// Accepts a finite number from `low` to `high`; `what` names what the number is, e.g.
/// "a number of seconds", for the message.
CLI::Validator NumberBetween(double low, double high, const std::string& what);

/// Accepts a whole number from `low` to `high`; `what` as for NumberBetween, e.g.
/// "a port number".
CLI::Validator WholeNumberBetween(std::uint64_t low, std::uint64_t high, const std::string& what);

/// Accepts one of the names of `choices` (any case) and replaces it with the value it maps
/// to, so that an option takes names only, never the values behind them. `what` names a
/// choice for the message, e.g. "a station".
CLI::Validator OneOfNames(std::vector<std::pair<std::string, std::string>> choices,
                          const std::string& what);

/// "a, b or c": the items of a list as a sentence gives them.
std::string AlternativesText(const std::vector<std::string>& items);

}  // namespace korvane::cli
