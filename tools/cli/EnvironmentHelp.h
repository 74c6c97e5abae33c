#pragma once

// What the tools' --help says of the environment variables they read: one text for each
// variable, spelled once for both programs.

#include <initializer_list>
#include <string>

namespace korvane::cli {

struct EnvironmentVariable {
  const char* name;
  /// What the variable does, as the rest of a sentence that starts with its name.
  const char* meaning;
};

/// The variables the table server reads when it starts (korvane-sim's plug-in starts one,
/// and so does ostrel replay).
namespace server_environment {
inline constexpr EnvironmentVariable kPort{
    "OSTREL_PORT", "the port to serve on instead of 1735 (0: any free port)"};
inline constexpr EnvironmentVariable kListenAddress{
    "OSTREL_LISTEN_ADDRESS", "an address to listen on instead of 127.0.0.1, e.g. 0.0.0.0"};
inline constexpr EnvironmentVariable kWebRoot{
    "OSTREL_WEB_ROOT", "a folder to serve the dashboard from, not the installed one"};
inline constexpr EnvironmentVariable kFoxgloveOrigins{
    "OSTREL_FOXGLOVE_ORIGINS",
    "the foreign web origins a Foxglove client may connect from, comma-separated (unset: "
    "file://, the desktop apps)"};
inline constexpr EnvironmentVariable kMaxClients{
    "OSTREL_MAX_CLIENTS", "how many WebSocket clients the server takes at once (default 1024)"};
inline constexpr EnvironmentVariable kMaxClientsPerPeer{
    "OSTREL_MAX_CLIENTS_PER_PEER",
    "how many of them may come from one address (default 64; 0: no limit of its own)"};
inline constexpr EnvironmentVariable kPersistFile{
    "OSTREL_PERSIST_FILE",
    "the file persistent entries are kept in (unset: ostrel.ini in the folder started from; "
    "empty: none)"};
inline constexpr EnvironmentVariable kRecord{
    "OSTREL_RECORD", "an MCAP file to record every change to, as --record does"};
inline constexpr EnvironmentVariable kRecordOverwrite{
    "OSTREL_RECORD_OVERWRITE", "1: OSTREL_RECORD may replace a file (as --overwrite)"};
}  // namespace server_environment

/// `variables` as lines of help: each name, then its meaning, wrapped to the width of the
/// tools' other help texts under a common indent.
std::string DescribeEnvironment(std::initializer_list<EnvironmentVariable> variables);

}  // namespace korvane::cli
