#pragma once

// The running in-process recorder as the store sees it, and the one call that makes it.

#include <memory>
#include <string>

#include "ostrel/Handles.h"
#include "ostrel/Recording.h"
#include "ostrel/Result.h"
#include "ostrel/ServerOptions.h"

namespace ostrel::detail {

/// The lossless recorder of an instance: made with the server when the options name a
/// record file, stopped with it. Its calls are made one at a time under the store's server
/// lock, as a ServerHandle's are (see ServerHandle.h), and the same rules hold. Stop is
/// called once, before the handle is freed; it completes the file.
class RecorderHandle {
 public:
  virtual ~RecorderHandle() = default;
  virtual void Stop() = 0;
  /// The server's update period changed; the recording's closing metadata gives it.
  virtual void SetUpdateRate(double interval) = 0;
  virtual RecordingStatus Status() const = 0;
};

/// Starts recording every change of `instance` to `options.recordFile` (implemented by the
/// recording room, src/recording/lossless). Fails with a one-line reason when the file
/// cannot be made.
Result<std::unique_ptr<RecorderHandle>, std::string> StartRecorder(InstanceHandle instance,
                                                                   const ServerOptions& options);

}  // namespace ostrel::detail
