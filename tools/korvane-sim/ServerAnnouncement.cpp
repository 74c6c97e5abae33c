/*
 * Builds and writes the line that says where the running table server can be reached. The server's
 * status supplies address and port, and the directory of the host decides how the client command
 * is spelled; without a running server nothing is written.
 */
#include "ServerAnnouncement.h"

#include <unistd.h>

#include <filesystem>

#include "HostDirectory.h"
#include "ServingUrl.h"

namespace korvane::sim {
namespace {

constexpr unsigned int kDefaultPort = 1735;

std::string OstrelBesideHost() {
  if (const auto directory = HostDirectory()) {
    const std::filesystem::path beside = *directory / "ostrel";
    // A file that is present but not executable is passed over, and the bare name is left to the
    // user's PATH.
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "ostrel";
}

}  // namespace

std::optional<std::string> ServingLine(const ostrel::ServerStatus& status,
                                       const std::string& ostrelCommand) {
  if (!status.running) return std::nullopt;
  const std::string port = std::to_string(status.port);
  const std::string host = korvane::cli::UrlHost(status.address);
  std::string watch = ostrelCommand;
  if (host != "localhost" && host != "127.0.0.1") watch += " --host " + status.address;
  if (status.port != kDefaultPort) watch += " --port " + port;
  watch += " watch sim";
  return "korvane-sim: serving on " + korvane::cli::ServingUrl(status.address, status.port) +
         " (open it for the dashboard, or run: " + watch + "; Ctrl-C stops)";
}

void AnnounceServer(std::ostream& errors) {
  const ostrel::ServerStatus status = ostrel::GetServerStatus(ostrel::GetDefaultInstance());
  // One write, so that a reader never meets half the line.
  if (auto line = ServingLine(status, OstrelBesideHost())) errors << (*line + "\n") << std::flush;
}

}  // namespace korvane::sim
