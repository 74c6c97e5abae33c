/*
 * Records a prefix to a file until the duration passes, a stop is requested or something fails.
 * The target is checked before connecting, then client::Record runs the whole recording and calls
 * back with its figures; that callback drives the progress display and decides whether to go on.
 * The outcome is sorted afterwards into file errors, lost connections and empty recordings, and
 * the order of those checks decides which exit code wins.
 */
#include <filesystem>
#include <iostream>

#include "Commands.h"
#include "PathLookup.h"
#include "RecordTarget.h"
#include "RecordingProgress.h"
#include "Session.h"
#include "StopSignals.h"
#include "ostrel/client/Recorder.h"

namespace ostrel::cli {

int RunRecord(const GlobalOptions& options, const RecordArguments& arguments) {
  InstallStopHandlers();
  const std::string& file = arguments.file;
  // Holds until the first callback, which replaces it with a line naming the partial file.
  SetLineForStopAtOnce("ostrel: record: stopped at once, before anything was recorded");
  std::error_code error;
  if (auto problem = korvane::cli::RecordTargetProblem(file, arguments.overwrite)) {
    return Report("record: " + *problem, kExitUsage);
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
  bool begun = false;
  const client::RecordOutcome outcome = client::Record(
      *client, recordOptions,
      [&](const client::RecordFigures& figures) {
        if (!begun) {
          // First asked once the file is begun, with the snapshot in it.
          begun = true;
          SetLineForStopAtOnce("ostrel: record: stopped at once; " + file +
                               ".part keeps what was recorded up to its last second");
          if (figures.messages == 0) {
            std::cerr << ("ostrel: record " + ShownPath(arguments.prefix) + ": nothing under " +
                          ShownPath(arguments.prefix) +
                          " yet; recording what appears there (Ctrl-C stops)\n");
          }
        }
        // Updated before the stop checks, so that the figures of the last call are shown too.
        progress.Update(figuresOf(figures), korvane::cli::RecordingProgress::Clock::now());
        if (StopRequested()) return false;
        // Zero sets no limit; with 10, recording goes on while less than 10 seconds have elapsed.
        return arguments.durationSeconds == 0.0 ||
               figures.elapsedSeconds < arguments.durationSeconds;
      },
      options.Timeout());
  client->Close();
  const std::string what = "record " + ShownPath(arguments.prefix);
  // Comes first, so a file error is reported even when the connection failed as well.
  if (outcome.fileError) {
    progress.Stop();
    return Report("record: " + *outcome.fileError, kExitOtherError);
  }
  // Zero messages alone would not prove that nothing was begun, as an empty prefix counts zero
  // too. The error_code overload of exists keeps a failing check from throwing.
  if (outcome.connectionError && outcome.figures.messages == 0 &&
      !std::filesystem::exists(file, error)) {
    // Not even the snapshot came: there is no file.
    return Report(what, *outcome.connectionError);
  }
  if (outcome.nothingRecorded) {
    progress.Stop();
    if (outcome.connectionError) return Report(what, *outcome.connectionError);
    return Report(what + ": nothing appeared under " + ShownPath(arguments.prefix) +
                      ", so no file was written; ostrel ls shows what there is",
                  kExitUnknownPath);
  }
  progress.Finish(figuresOf(outcome.figures));
  // A connection lost midway still gets the finished summary, but the exit code tells scripts that
  // the recording was cut short.
  if (outcome.connectionError) return Report(what, *outcome.connectionError);
  return kExitOk;
}

}  // namespace ostrel::cli
