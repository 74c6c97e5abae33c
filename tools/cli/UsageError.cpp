/*
 * Rewords CLI11's parse failures, and the arguments it left over, as messages that say what to
 * give instead. DescribeParseError picks a rewording by exception type, then takes the option's
 * name out of the message text and looks it up in the app. Text that does not have the expected
 * shape falls through to CLI11's own message.
 */
#include "UsageError.h"

#include <string_view>

#include "OptionChecks.h"

namespace korvane::cli {
namespace {

// The option `name` names ("--port", "PATH") in `app` or any of its subcommands.
const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
  if (const CLI::Option* option = app.get_option_no_throw(name)) return option;
  // The filter that accepts everything is needed: without one, CLI11 lists only the subcommands
  // that were parsed. The search goes depth first, so the first option of that name wins.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (const CLI::Option* option = FindOption(*sub, name)) return option;
  }
  return nullptr;
}

}  // namespace

std::string DescribeParseError(const CLI::App& app, const CLI::ParseError& error) {
  std::string text = error.what();
  // "--count: 1 required UINT missing": an option given without its value.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    const std::string name = text.substr(0, text.find(':'));
    if (const CLI::Option* option = FindOption(app, name)) {
      return name + ": give " + option->get_type_name() + " after it";
    }
  }
  // "Could not convert: --no-robot = maybe": a flag given a value it cannot read.
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    constexpr std::string_view kPrefix = "Could not convert: ";
    const std::size_t equals = text.find(" = ");
    if (text.rfind(kPrefix, 0) == 0 && equals != std::string::npos) {
      // In the example above the prefix is 19 characters and \" = \" starts at 29, so the name is
      // the 10 characters between and the value starts at 32.
      const std::string name = text.substr(kPrefix.size(), equals - kPrefix.size());
      const std::string given = text.substr(equals + 3);
      const CLI::Option* option = FindOption(app, name);
      // An expected maximum of 0 values marks a flag.
      if (option != nullptr && option->get_expected_max() == 0) {
        return name + ": '" + given + "' is not true or false (the flag needs no value)";
      }
      return name + ": '" + given + "' is not a value it takes";
    }
  }
  return text;
}

std::optional<std::string> DescribeLeftovers(const std::vector<std::string>& leftovers,
                                             const std::vector<std::string>& commands,
                                             bool commandGiven) {
  const std::string choices = commands.empty() ? "" : "give " + AlternativesText(commands);
  if (leftovers.empty()) {
    if (commands.empty() || commandGiven) return std::nullopt;
    return "no command given: " + choices;
  }
  const std::string& first = leftovers.front();
  // Tested before the command check, so a mistyped option is not called an unknown command. A lone
  // \"-\" counts as an argument.
  if (first.size() > 1 && first.front() == '-') return "unknown option '" + first + "'";
  if (!commands.empty() && !commandGiven) return "'" + first + "' is not a command: " + choices;
  return "unexpected argument '" + first + "'";
}

}  // namespace korvane::cli
