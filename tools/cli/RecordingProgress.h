#pragma once

// The progress of a recording as a person watches it on standard error: on a terminal, one
// line rewritten in place ("\r", then erased to its end) at each update; elsewhere (a log, a pipe),
// a plain line every few seconds, so that a log is not flooded. No clock of its own: the caller
// passes the time of each update.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace korvane::cli {

struct RecordingFigures {
  double elapsedSeconds = 0.0;
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  std::uint64_t droppedChanges = 0;
};

/// "12.3 s, 4567 messages, 1.2 MB" (kB below a megabyte; ", 3 changes dropped" when any
/// were).
std::string FiguresText(const RecordingFigures& figures);

class RecordingProgress {
 public:
  using Clock = std::chrono::steady_clock;

  /// Lines read "<tool>: recording <file>: <figures>"; `terminal` says whether `out` is
  /// one (isatty); a plain line is written at most every `plainEvery`.
  RecordingProgress(std::ostream& out, const std::string& tool, const std::string& file,
                    bool terminal, std::chrono::seconds plainEvery = std::chrono::seconds{5});

  /// Shows the figures at `now`: in place on a terminal; otherwise as a line when
  /// `plainEvery` has passed since the last one (the first waits that long too).
  void Update(const RecordingFigures& figures, Clock::time_point now);
  /// Ends the in-place line with the last figures: "<tool>: recorded <file>: <figures>".
  void Finish(const RecordingFigures& figures);
  /// The recording ended without a complete file (its writer failed, and said why): ends an
  /// in-place line where it is, so that the next line starts on a line of its own, and
  /// shows nothing more, Finish included.
  void Stop();

 private:
  std::ostream& m_out;
  const std::string m_updating;
  const std::string m_finished;
  const bool m_terminal;
  const std::chrono::seconds m_plainEvery;
  std::optional<Clock::time_point> m_lastLine;
  /// Whether a line is shown in place now.
  bool m_shown = false;
  bool m_stopped = false;
};

/// Whether standard error is a terminal.
bool StandardErrorIsTerminal();

}  // namespace korvane::cli
