#pragma once

// A benchmark's instance recorded by the in-process recorder: its server (re)started on a
// free port with a record file, replacing one left by an earlier run.

#include <filesystem>

#include "ostrel/HandleFunctions.h"
#include "ostrel/Recording.h"
#include "ostrel/ServerOptions.h"

namespace korvane::bench {

/// Starts `instance`'s server recording to `file`; whether the recorder runs.
inline bool StartRecordingServer(ostrel::InstanceHandle instance,
                                 const std::filesystem::path& file) {
  ostrel::ServerOptions options;
  options.port = 0;
  options.recordFile = file;
  options.recordOverwrite = true;
  ostrel::StartServer(instance, options);
  return ostrel::GetRecordingStatus(instance).recording;
}

}  // namespace korvane::bench
