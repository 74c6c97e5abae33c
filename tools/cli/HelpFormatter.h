#pragma once

// How the tools lay out --help: CLI11's layout, except that what an option needs or
// excludes ("Needs: --record") goes on a line of its own under the option's text, rather
// than into the column of its name, where it runs into the text.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace korvane::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
};

/// Gives `app` (and the subcommands added to it from then on) the tools' help layout.
void UseHelpFormatter(CLI::App& app);

}  // namespace korvane::cli
