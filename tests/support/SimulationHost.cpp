/*
 * Starts korvane-sim as a child process and learns from its error output which port it took.
 * StartHost settles the environment and working folder, launches the child, then blocks until the
 * serving line appears or the limit passes. ServingPort reads the port out of that line, and only
 * then is the child handed over in a RunningHost.
 */
#include "SimulationHost.h"

#include <charconv>

namespace korvane::testing {
namespace {

constexpr std::string_view kServing = "korvane-sim: serving on http://";

}  // namespace

std::optional<std::uint16_t> ServingPort(std::string_view errors) {
  const std::size_t line = errors.find(kServing);
  if (line == std::string_view::npos) return std::nullopt;
  const std::string_view rest = errors.substr(line + kServing.size());
  const std::size_t slash = rest.find('/');
  // The last colon before the slash, so the colons inside a bracketed IPv6 host are not mistaken
  // for the port's.
  const std::size_t colon = rest.rfind(':', slash);
  if (slash == std::string_view::npos || colon == std::string_view::npos) return std::nullopt;
  std::uint16_t port = 0;
  const char* first = rest.data() + colon + 1;
  const char* last = rest.data() + slash;
  const auto [end, ec] = std::from_chars(first, last, port);
  // Refuses an empty port, trailing characters and a number above 65535, as well as 0, which is a
  // request for a port and not one to connect to.
  if (ec != std::errc{} || end != last || port == 0) return std::nullopt;
  return port;
}

std::optional<RunningHost> StartHost(const std::string& hostPath,
                                     const std::vector<std::string>& args,
                                     EnvironmentChanges environment,
                                     std::chrono::milliseconds limit, std::string& error,
                                     const std::string& workingDirectory) {
  environment.try_emplace("OSTREL_PORT", "0");
  std::vector<std::string> argv{hostPath};
  argv.insert(argv.end(), args.begin(), args.end());
  // Declared before `child` so that early returns destroy it after the child; RunningHost orders
  // its members the same way.
  std::optional<ScratchFolder> folder;
  if (workingDirectory.empty()) {
    folder.emplace("korvane-sim");
    if (folder->path().empty()) {
      error = "cannot make a working folder for korvane-sim";
      return std::nullopt;
    }
  }
  auto child = ChildProcess::Start(argv, true, error, environment,
                                   folder ? folder->path().string() : workingDirectory);
  if (!child) return std::nullopt;
  const auto line = child->WaitForErrorLine(std::string{kServing}, limit);
  if (!line) {
    error =
        "korvane-sim did not say where it serves; it wrote: " + child->Output() + child->Errors();
    return std::nullopt;
  }
  const auto port = ServingPort(*line);
  if (!port) {
    error = "korvane-sim's serving line names no port: " + *line;
    return std::nullopt;
  }
  return RunningHost{std::move(folder), std::move(*child), *port};
}

}  // namespace korvane::testing
