#pragma once

// What the instance's in-process recorder is doing: started with the server when its
// options name a record file (ServerOptions::recordFile, OSTREL_RECORD), it writes every
// change of every entry to an MCAP file, which it completes when the server stops.

#include <cstdint>
#include <string>

#include "ostrel/Export.h"
#include "ostrel/Handles.h"

namespace ostrel {

struct RecordingStatus {
  /// Whether a recorder runs now.
  bool recording = false;
  /// The file recorded to (written as FILE.part until the recording ends); empty when the
  /// instance never recorded.
  std::string file;
  /// Seconds since the recording began (until it ended, once it has).
  double elapsedSeconds = 0.0;
  /// Messages written, and the file's size in bytes so far.
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  /// Changes the recorder could not keep because the disk did not keep up.
  std::uint64_t droppedChanges = 0;
  /// Why the last recording could not start or write on, in one line; empty when none.
  std::string error;
};

/// The running recorder's status, or the last one's once it has stopped (its figures as it
/// completed the file).
OSTREL_API RecordingStatus GetRecordingStatus(InstanceHandle instance);

}  // namespace ostrel
