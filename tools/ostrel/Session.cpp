/*
 * Turns failures of the client library into one line on standard error and an exit code for the
 * process. ConnectOrReport opens the session a command works with and hands a failed connection to
 * Report, which builds the text and asks ExitCodeFor for the code. No state is kept between calls,
 * so the caller has to pass the code on.
 */
#include "Session.h"

#include <iostream>
#include <string>

namespace ostrel::cli {

ExitCode ExitCodeFor(const client::Error& error) noexcept {
  using client::ErrorKind;
  switch (error.kind) {
    case ErrorKind::kConnectFailed:
    case ErrorKind::kTimeout:
    case ErrorKind::kClosed:
      return kExitConnection;
    case ErrorKind::kServer:
      // Server refusals are told apart by their code text; one that is not compared here, such as
      // bad_path, ends as kExitOtherError.
      if (error.code == "unknown_path") return kExitUnknownPath;
      if (error.code == "type_mismatch" || error.code == "bad_value" ||
          error.code == "unknown_type") {
        return kExitBadValue;
      }
      return kExitOtherError;
    case ErrorKind::kInvalidArgument:
      // A path the table cannot hold, as the server's bad_path; otherwise the value.
      return error.code == "bad_path" ? kExitOtherError : kExitBadValue;
    case ErrorKind::kProtocol:
      return kExitOtherError;
  }
  return kExitOtherError;
}

ExitCode Report(std::string_view what, const client::Error& error) {
  std::string line = "ostrel: ";
  if (!what.empty()) {
    line += what;
    line += ": ";
  }
  using client::ErrorKind;
  if (error.kind == ErrorKind::kConnectFailed && error.code == "connection_refused") {
    // The library's message asks whether a server runs; this tool knows which one it is.
    const auto cut = error.message.find(" (");
    // Drops the library's own hint in parentheses. Without one, cut is npos and substr keeps the
    // whole message.
    line += error.message.substr(0, cut);
    line += " (is korvane-sim running? start it, or give --host and --port of the server)";
  } else {
    line += error.message;
    if ((error.kind == ErrorKind::kServer || error.kind == ErrorKind::kInvalidArgument) &&
        !error.code.empty()) {
      line += " (" + error.code + ")";
    }
    if (error.kind == ErrorKind::kTimeout) line += " (give --timeout SECONDS to wait longer)";
  }
  // One write, so that the line arrives whole.
  std::cerr << (line + '\n');
  return ExitCodeFor(error);
}

ExitCode Report(std::string_view message, ExitCode code) {
  std::cerr << ("ostrel: " + std::string{message} + '\n');
  return code;
}

std::optional<client::Client> ConnectOrReport(const GlobalOptions& options, ExitCode& failure) {
  client::Client client;
  auto hello = client.Connect(options.host, options.port, options.Timeout());
  if (!hello) {
    // The empty what leaves out the middle part of the line. failure is written on this path only,
    // so callers read it only after a null result.
    failure = Report({}, hello.error());
    return std::nullopt;
  }
  return client;
}

}  // namespace ostrel::cli
