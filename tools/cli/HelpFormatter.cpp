#include "HelpFormatter.h"

namespace korvane::cli {
namespace {

/// " Needs: --a --b" for `label` "Needs" and the options `others`; empty without any.
template <typename Options>
std::string Relation(const CLI::Formatter& formatter, const std::string& label,
                     const Options& others) {
  if (others.empty()) return "";
  std::string text = formatter.get_label(label) + ":";
  for (const CLI::Option* other : others) text += " " + other->get_name();
  return text;
}

}  // namespace

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  std::string opts = CLI::Formatter::make_option_opts(option);
  // CLI11 puts the relations last: cut them off here, make_option_desc shows them.
  for (const char* label : {"Needs", "Excludes"}) {
    const std::size_t at = opts.find(" " + get_label(label) + ":");
    if (at != std::string::npos) opts.erase(at);
  }
  return opts;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  std::string description = CLI::Formatter::make_option_desc(option);
  for (const std::string& relation : {Relation(*this, "Needs", option->get_needs()),
                                      Relation(*this, "Excludes", option->get_excludes())}) {
    if (relation.empty()) continue;
    if (!description.empty()) description += '\n';
    description += relation;
  }
  return description;
}

void UseHelpFormatter(CLI::App& app) { app.formatter(std::make_shared<HelpFormatter>()); }

}  // namespace korvane::cli
