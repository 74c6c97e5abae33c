#include "RecordingProgress.h"

#include <unistd.h>

#include <cstdio>

namespace korvane::cli {

std::string FiguresText(const RecordingFigures& figures) {
  char text[160];
  const double mb = static_cast<double>(figures.bytes) / 1e6;
  std::snprintf(text, sizeof text, "%.1f s, %llu messages, %.1f MB", figures.elapsedSeconds,
                static_cast<unsigned long long>(figures.messages), mb);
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
  if (!m_lastLine) m_lastLine = now;
  const std::string line = m_updating + FiguresText(figures);
  if (m_terminal) {
    // Blanks what a longer line before left; one write, so that nothing comes between.
    const std::size_t blank = m_shown > line.size() ? m_shown - line.size() : 0;
    m_out << ("\r" + line + std::string(blank, ' ')) << std::flush;
    m_shown = line.size();
    return;
  }
  if (now - *m_lastLine < m_plainEvery) return;
  m_lastLine = now;
  m_out << (line + "\n") << std::flush;
}

void RecordingProgress::Finish(const RecordingFigures& figures) {
  std::string line = m_finished + FiguresText(figures);
  if (m_terminal && m_shown != 0) {
    const std::size_t blank = m_shown > line.size() ? m_shown - line.size() : 0;
    line = "\r" + line + std::string(blank, ' ');
  }
  m_shown = 0;
  m_out << (line + "\n") << std::flush;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace korvane::cli
