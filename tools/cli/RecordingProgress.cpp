/*
 * Turns a recording's figures into text and writes it either as one line redrawn in place or as
 * plain lines spaced in time. Updates may come in any number until Finish or Stop; whichever comes
 * first closes the display, and later calls write nothing.
 */
#include "RecordingProgress.h"

#include <unistd.h>

#include <cstdio>

namespace korvane::cli {

namespace {

// The terminal's "erase to the end of the line" (ECMA-48 EL).
constexpr const char* kEraseToEnd = "\x1b[K";

}  // namespace

std::string FiguresText(const RecordingFigures& figures) {
  char text[160];
  const auto bytes = static_cast<double>(figures.bytes);
  // Units are decimal: 1,234,567 bytes read "1.2 MB", while 999,949 stay "999.9 kB".
  const bool megabytes = figures.bytes >= 1'000'000;
  std::snprintf(text, sizeof text, "%.1f s, %llu messages, %.1f %s", figures.elapsedSeconds,
                static_cast<unsigned long long>(figures.messages),
                megabytes ? bytes / 1e6 : bytes / 1e3, megabytes ? "MB" : "kB");
  std::string line = text;
  if (figures.droppedChanges != 0) {
    line += ", " + std::to_string(figures.droppedChanges) + " changes dropped";
  }
  return line;
}

RecordingProgress::RecordingProgress(std::ostream& out, const std::string& tool,
                                     const std::string& file, bool terminal,
                                     std::chrono::seconds plainEvery)
    : m_out{out},
      m_updating{tool + ": recording " + file + ": "},
      m_finished{tool + ": recorded " + file + ": "},
      m_terminal{terminal},
      m_plainEvery{plainEvery} {}

void RecordingProgress::Update(const RecordingFigures& figures, Clock::time_point now) {
  if (m_stopped) return;
  // The first update only starts the interval when output is plain. With 5 s between lines and
  // updates every 100 ms from zero, lines appear at 5.0 s and 10.0 s.
  if (!m_lastLine) m_lastLine = now;
  const std::string line = m_updating + FiguresText(figures);
  if (m_terminal) {
    // Back to the line's start, then erased past the text (a longer line before, the
    // terminal's own "^C"); one write, so that nothing comes between.
    m_out << ("\r" + line + kEraseToEnd) << std::flush;
    m_shown = true;
    return;
  }
  if (now - *m_lastLine < m_plainEvery) return;
  // The next interval runs from this update, so a late one pushes back the lines after it.
  m_lastLine = now;
  m_out << (line + "\n") << std::flush;
}

void RecordingProgress::Finish(const RecordingFigures& figures) {
  if (m_stopped) return;
  m_stopped = true;
  std::string line = m_finished + FiguresText(figures);
  // Without an earlier in-place line there is nothing to overwrite, so the control codes are left
  // out.
  if (m_terminal && m_shown) line = "\r" + line + kEraseToEnd;
  m_shown = false;
  m_out << (line + "\n") << std::flush;
}

void RecordingProgress::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  // The last figures stay visible; only the line break they lacked is added.
  if (m_terminal && m_shown) m_out << "\n" << std::flush;
  m_shown = false;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace korvane::cli
