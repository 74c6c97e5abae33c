#pragma once

// Recording a server's tree through the protocol: the entries under a prefix, then every
// update the server sends, written to an MCAP file that Lichtblick and the Foxglove app
// open, mapped to the same channels as the server's live Foxglove endpoint.
//
// What is recorded is what a client hears: updates coalesced at the server's update period
// (a value that changed several times between two updates is there once, with its last
// value), which the file's metadata says. The process that serves the tree records every
// change itself (ServerOptions::recordFile).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ostrel/client/Client.h"
#include "ostrel/client/Export.h"
#include "ostrel/client/Result.h"

namespace ostrel::client {

struct RecordOptions {
  /// The MCAP file; written as FILE.part until the recording ends.
  std::filesystem::path file;
  /// The entries recorded: every one under this prefix ("" for all).
  std::string prefix;
  /// Replace an existing FILE rather than refuse it.
  bool overwrite = false;
  /// zstd-compressed chunks (the default) or uncompressed ones.
  bool compress = true;
};

struct RecordFigures {
  double elapsedSeconds = 0.0;
  std::uint64_t messages = 0;
  /// The file's size so far.
  std::uint64_t bytes = 0;
};

struct RecordOutcome {
  RecordFigures figures;
  /// Set when FILE is not complete: one line saying why (it could not be made, or a write
  /// failed: the part file then keeps what was written).
  std::optional<std::string> fileError;
  /// Set when the connection failed or closed before the recording was stopped; the file
  /// is completed all the same, with what was heard until then.
  std::optional<Error> connectionError;
  /// Nothing was heard under the prefix, so no file was written (FILE is left as it was):
  /// a recording without a message is one no reader can replay.
  bool nothingRecorded = false;
};

/// Records through `client`, which must be connected, until `keepGoing` returns false; it
/// is asked after each update and at least every 100 ms, with the figures so far. Then the
/// updates already on their way are taken for at most 200 ms, and the file is completed
/// (its summary written, FILE.part renamed to FILE).
OSTREL_CLIENT_API RecordOutcome Record(Client& client, const RecordOptions& options,
                                       const std::function<bool(const RecordFigures&)>& keepGoing,
                                       Timeout timeout);

}  // namespace ostrel::client
