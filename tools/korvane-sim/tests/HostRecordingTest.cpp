// korvane-sim --record when the disk will not take the file: the host's process runs with a
// limit on the size of the files it writes (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a
// write past it fails as on a full disk). The recording that stops says so once, the
// progress stops, and no line claims a file or a record that was not written; a recording
// that cannot even begin leaves no part file in the way of the next.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/ScratchFolder.h"

namespace korvane_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvane::testing::ChildProcess;
using korvane::testing::ChildResult;
using korvane::testing::ScratchFolder;

constexpr auto kStartLimit = 20s;
constexpr auto kExitLimit = 10s;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The host with its demo robot, recording to `file`, its files limited to `kilobytes`.
std::optional<ChildProcess> StartLimited(const std::string& file, int kilobytes,
                                         std::string& error) {
  const std::vector<std::string> argv{
      "/bin/bash",
      "-c",
      "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
      KORVANE_SIM_PATH,
      "--plugin",
      KORVANE_PLUGIN_PATH,
      "--record",
      file};
  return ChildProcess::Start(
      argv, true, error,
      {{"OSTREL_PORT", "0"}, {"OSTREL_PERSIST_FILE", ""}, {"HALSIM_EXTENSIONS", std::nullopt}});
}

// Before: the stop line said twice that the part file keeps what was written, progress
// went on saying "recording", the end claimed the file "recorded" and named a
// recording_end record that was never written.
TEST(HostRecording, AWriterThatStopsOnAFullDiskSaysSoOnceAndClaimsNothingAfter) {
  ScratchFolder folder{"korvane-full-disk"};
  const std::string file = folder / "run.mcap";
  std::string error;
  auto host = StartLimited(file, 24, error);
  ASSERT_TRUE(host) << error;
  const std::string stopped = "ostrel: recording " + file + " stopped: ";
  ASSERT_TRUE(host->WaitForErrors(stopped, kStartLimit)) << host->Errors();
  host->Signal(SIGINT);
  const ChildResult r = host->Finish(kExitLimit);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, stopped), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "keeps what was written"), 1u) << r.err;
  // After the stop line: no progress, no "recorded", no recording_end.
  const std::string after = r.err.substr(r.err.find(stopped));
  for (const std::string& line : Lines(after)) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("korvane-sim: record"), std::string::npos);
    EXPECT_EQ(line.find("recording_end"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(file + ".part"));
  EXPECT_FALSE(fs::exists(file));
}

// Before: the empty part file stayed, and the next --record of that name was refused.
TEST(HostRecording, ARecordingThatCannotBeginLeavesNoPartFile) {
  ScratchFolder folder{"korvane-no-room"};
  const std::string file = folder / "run.mcap";
  std::string error;
  auto host = StartLimited(file, 0, error);
  ASSERT_TRUE(host) << error;
  ASSERT_TRUE(host->WaitForErrors("korvane-sim: serving on", kStartLimit)) << host->Errors();
  host->Signal(SIGINT);
  const ChildResult r = host->Finish(kExitLimit);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "ostrel: recording not started: cannot write " + file + ".part: "), 1u)
      << r.err;
  EXPECT_FALSE(fs::exists(file + ".part"));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace korvane_test
