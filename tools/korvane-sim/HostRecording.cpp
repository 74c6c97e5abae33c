/*
 * Passes the recording request on through environment variables and later keeps its progress on
 * show until a termination signal comes. Whether to show progress is decided once, from the
 * default instance's status at the start of the wait. With a recording the wait is cut into short
 * slices with an update before each; after the signal the stop runs, and the final figures are
 * read last.
 */
#include "HostRecording.h"

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <optional>

#include "RecordingProgress.h"
#include "SignalWait.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Recording.h"

namespace korvane::sim {
namespace {

using namespace std::chrono_literals;

// How often a running recording's figures are looked at.
constexpr auto kProgressEvery = 500ms;

cli::RecordingFigures FiguresOf(const ostrel::RecordingStatus& status) {
  return {status.elapsedSeconds, status.messages, status.bytes, status.droppedChanges};
}

}  // namespace

void RequestRecording(const HostOptions& options) {
  if (options.recordFile.empty()) return;
  ::setenv("OSTREL_RECORD", options.recordFile.c_str(), 1);
  ::setenv("OSTREL_RECORD_OVERWRITE", options.overwrite ? "1" : "0", 1);
}

int WaitShowingRecording(std::ostream& errors, const std::function<void()>& stop) {
  const ostrel::InstanceHandle instance = ostrel::GetDefaultInstance();
  const ostrel::RecordingStatus started = ostrel::GetRecordingStatus(instance);
  std::optional<cli::RecordingProgress> progress;
  // A recording that could not start has said why already (the library's line).
  if (started.recording) {
    progress.emplace(errors, "korvane-sim", started.file, cli::StandardErrorIsTerminal());
  }
  // No signal has the number 0, so 0 can mean that none has come yet.
  int received = 0;
  while (received == 0) {
    // With nothing to refresh, one blocking wait does and the thread need not wake every 500 ms.
    if (!progress) {
      received = WaitForTerminationSignal();
      break;
    }
    progress->Update(FiguresOf(ostrel::GetRecordingStatus(instance)),
                     cli::RecordingProgress::Clock::now());
    received = WaitForTerminationSignalFor(kProgressEvery);
  }
  if (stop) stop();
  // The status is read afresh because the stop may still have added to the figures.
  if (progress) progress->Finish(FiguresOf(ostrel::GetRecordingStatus(instance)));
  return received;
}

}  // namespace korvane::sim
