#include <filesystem>
#include <iostream>

#include "Commands.h"
#include "PathLookup.h"
#include "RecordingProgress.h"
#include "Session.h"
#include "StopSignals.h"
#include "ostrel/client/Recorder.h"

namespace ostrel::cli {

int RunRecord(const GlobalOptions& options, const RecordArguments& arguments) {
  InstallStopHandlers();
  const std::string& file = arguments.file;
  std::error_code error;
  if (!arguments.overwrite && std::filesystem::exists(file, error)) {
    return Report(
        "record: " + file + " exists; give --overwrite to replace it, or choose another name",
        kExitUsage);
  }
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;

  korvane::cli::RecordingProgress progress{std::cerr, "ostrel", file,
                                           korvane::cli::StandardErrorIsTerminal()};
  const auto figuresOf = [](const client::RecordFigures& f) {
    return korvane::cli::RecordingFigures{f.elapsedSeconds, f.messages, f.bytes, 0};
  };
  const client::RecordOptions recordOptions{file, arguments.prefix, arguments.overwrite, true};
  const client::RecordOutcome outcome = client::Record(
      *client, recordOptions,
      [&](const client::RecordFigures& figures) {
        progress.Update(figuresOf(figures), korvane::cli::RecordingProgress::Clock::now());
        if (StopRequested()) return false;
        return arguments.durationSeconds == 0.0 ||
               figures.elapsedSeconds < arguments.durationSeconds;
      },
      options.Timeout());
  client->Close();
  const std::string what = "record " + ShownPath(arguments.prefix);
  if (outcome.fileError) return Report("record: " + *outcome.fileError, kExitOtherError);
  if (outcome.connectionError && outcome.figures.messages == 0 &&
      !std::filesystem::exists(file, error)) {
    // Not even the snapshot came: there is no file.
    return Report(what, *outcome.connectionError);
  }
  progress.Finish(figuresOf(outcome.figures));
  if (outcome.connectionError) return Report(what, *outcome.connectionError);
  return kExitOk;
}

}  // namespace ostrel::cli
