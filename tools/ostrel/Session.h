#pragma once

// Connecting the tool to the server and reporting failures, one line each on stderr.

#include <optional>
#include <string_view>

#include "ExitCodes.h"
#include "Options.h"
#include "ostrel/client/Client.h"

namespace ostrel::cli {

/// Connects as `options` say. On failure prints why (and what to do), sets `failure` to
/// the exit code and returns null.
std::optional<client::Client> ConnectOrReport(const GlobalOptions& options, ExitCode& failure);

/// Prints "ostrel: <what>: <error>" with a hint where one helps; returns the exit code.
ExitCode Report(std::string_view what, const client::Error& error);

/// Prints "ostrel: <message>" and returns `code`.
ExitCode Report(std::string_view message, ExitCode code);

}  // namespace ostrel::cli
