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
  int received = 0;
  while (received == 0) {
    if (!progress) {
      received = WaitForTerminationSignal();
      break;
    }
    const ostrel::RecordingStatus status = ostrel::GetRecordingStatus(instance);
    if (!status.recording) {
      // The writer stopped (the library said why, once): nothing more to show until the end.
      progress->Stop();
      progress.reset();
      continue;
    }
    progress->Update(FiguresOf(status), cli::RecordingProgress::Clock::now());
    received = WaitForTerminationSignalFor(kProgressEvery);
  }
  if (stop) stop();
  if (progress) {
    const ostrel::RecordingStatus ended = ostrel::GetRecordingStatus(instance);
    // A file that could not be completed is named by the library's line, not as recorded.
    if (ended.error.empty()) {
      progress->Finish(FiguresOf(ended));
    } else {
      progress->Stop();
    }
  }
  return received;
}

}  // namespace korvane::sim
