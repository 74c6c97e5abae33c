#pragma once

// korvane-sim --record: the plug-in's table server records every change (the library's
// in-process recorder, started with the server), and the host shows its progress until the
// stop completes the file.

#include <functional>
#include <ostream>

#include "HostOptions.h"

namespace korvane::sim {

/// Asks the table server that an extension starts to record as `options` say, through the
/// variables the server reads (OSTREL_RECORD, OSTREL_RECORD_OVERWRITE). Before the
/// extensions are loaded; nothing when no record file is named.
void RequestRecording(const HostOptions& options);

/// Waits for SIGINT or SIGTERM, showing the default instance's recording on `errors`
/// meanwhile when one runs; returns the signal. Then `stop` runs (the host's orderly stop,
/// which completes the file) and the recording's last figures are shown.
int WaitShowingRecording(std::ostream& errors, const std::function<void()>& stop);

}  // namespace korvane::sim
