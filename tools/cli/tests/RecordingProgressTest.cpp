// A recording's progress: rewritten in place on a terminal, a plain line every few seconds
// elsewhere, and a last line of its own; on a clock the test owns.
#include "RecordingProgress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::cli {
namespace {

using namespace std::chrono_literals;
using Clock = RecordingProgress::Clock;

TEST(RecordingProgress, FiguresReadAsAPersonSaysThem) {
  EXPECT_EQ(FiguresText({12.345, 4567, 1'234'567, 0}), "12.3 s, 4567 messages, 1.2 MB");
  EXPECT_EQ(FiguresText({1, 10, 999'949, 0}), "1.0 s, 10 messages, 999.9 kB");
  EXPECT_EQ(FiguresText({0, 0, 0, 3}), "0.0 s, 0 messages, 0.0 kB, 3 changes dropped");
}

TEST(RecordingProgress, OnATerminalOneLineIsRewrittenInPlace) {
  std::ostringstream out;
  RecordingProgress progress{out, "ostrel", "run.mcap", true};
  const Clock::time_point t0{};
  progress.Update({1.0, 100, 2'000'000, 0}, t0);
  progress.Update({2.0, 5, 0, 0}, t0 + 100ms);
  progress.Finish({3.0, 7, 0, 0});
  // Each line starts over at the line's start and erases what a longer one left.
  EXPECT_EQ(out.str(),
            "\rostrel: recording run.mcap: 1.0 s, 100 messages, 2.0 MB\x1b[K"
            "\rostrel: recording run.mcap: 2.0 s, 5 messages, 0.0 kB\x1b[K"
            "\rostrel: recorded run.mcap: 3.0 s, 7 messages, 0.0 kB\x1b[K\n");
}

TEST(RecordingProgress, ElsewhereAPlainLineEveryFewSeconds) {
  std::ostringstream out;
  RecordingProgress progress{out, "korvane-sim", "run.mcap", false, 5s};
  const Clock::time_point t0{};
  for (int tenth = 0; tenth <= 120; ++tenth) {
    progress.Update({tenth / 10.0, static_cast<std::uint64_t>(tenth), 0, 0}, t0 + tenth * 100ms);
  }
  progress.Finish({12.0, 120, 0, 0});
  EXPECT_EQ(out.str(),
            "korvane-sim: recording run.mcap: 5.0 s, 50 messages, 0.0 kB\n"
            "korvane-sim: recording run.mcap: 10.0 s, 100 messages, 0.0 kB\n"
            "korvane-sim: recorded run.mcap: 12.0 s, 120 messages, 0.0 kB\n");
}

}  // namespace
}  // namespace korvane::cli
