/*
 * Records what a subscribed client hears into an MCAP file. Record subscribes first, opens the
 * file, writes the snapshot as the first changes, then writes updates until keepGoing says no, the
 * connection fails or a write fails. After a stop it drains what is still arriving for a bounded
 * time, and closes the file with its end metadata. NetworkRecording turns paths into the dense
 * indices the file works with. A lost connection still leaves a closed recording that names the
 * cause, whereas a failed write returns at once.
 */
#include "ostrel/client/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "recording/RecordingFile.h"
#include "recording/RecordingMetadata.h"

namespace ostrel::client {
namespace {

using namespace detail;
using SteadyClock = std::chrono::steady_clock;

// How long one wait for an update lasts before keepGoing is asked again.
constexpr Timeout kPoll{100};
// At the stop, updates already on their way are still taken: until none comes for
// kDrainQuiet, and for kDrainAtMost in all, since a server that sends every period never
// goes quiet.
constexpr Timeout kDrainQuiet{50};
constexpr Timeout kDrainAtMost{200};

// The fixed words and the longest %g together stay under 200 characters, so the text is not cut.
std::string ModeText(double updateRate) {
  char text[200];
  std::snprintf(text, sizeof text,
                "coalesced at the server's update period of %g s: a value that changed more "
                "than once between two updates is recorded once, with its last value",
                updateRate);
  return text;
}

/// The recording of one connection: entries get dense indices by path.
class NetworkRecording {
 public:
  explicit NetworkRecording(recording::RecordingFile file) : m_file{std::move(file)} {}

  // `timeNs` is wall-clock time and stamps the changes; `nowNs` is steady time since Record began.
  // An entry without a value is skipped and gets no index until it comes with one.
  mcap::Status Write(const std::vector<EntryValue>& entries, std::uint64_t timeNs,
                     std::uint64_t nowNs) {
    std::vector<recording::EntryChange> changes;
    changes.reserve(entries.size());
    for (const EntryValue& entry : entries) {
      if (!entry.value) continue;
      // The size is read before the insertion, so new paths get 0, 1, 2 and so on; a path already
      // known keeps its index. Paths a, b, a give 0, 1, 0.
      const auto [it, made] =
          m_entries.try_emplace(entry.path, Known{static_cast<std::uint32_t>(m_entries.size())});
      // Writability is told for new entries only; it stays as first heard.
      if (made) it->second.writable = entry.writable.value_or(false);
      // The path is the map's own key, which stays in place when later entries are added.
      changes.push_back({it->second.index, it->first, it->second.writable, entry.value});
    }
    return m_file.ChangeAll(changes, timeNs, nowNs);
  }

  recording::RecordingFile& file() { return m_file; }

 private:
  struct Known {
    std::uint32_t index = 0;
    bool writable = false;
  };
  recording::RecordingFile m_file;
  std::map<std::string, Known, std::less<>> m_entries;
};

}  // namespace

RecordOutcome Record(Client& client, const RecordOptions& options,
                     const std::function<bool(const RecordFigures&)>& keepGoing, Timeout timeout) {
  RecordOutcome outcome;
  const SteadyClock::time_point started = SteadyClock::now();
  // Steady, so a wall clock set back or forward does not disturb it. It counts from before the
  // subscription, so the seconds in the figures include that wait.
  const auto nowNs = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - started).count());
  };
  const auto figures = [&](recording::RecordingFile& file) {
    return RecordFigures{static_cast<double>(nowNs()) / 1e9, file.Messages(), file.Bytes()};
  };

  // Done before the file is opened, so a failed subscription leaves a file already at that path
  // untouched.
  auto snapshot = client.Subscribe(options.prefix, timeout);
  if (!snapshot) {
    outcome.connectionError = std::move(snapshot).error();
    return outcome;
  }
  const std::uint64_t startNs = recording::WallClockNs();
  const HelloInfo& hello = client.Hello();
  const recording::RecordingStart start{hello.server, startNs, hello.updateRate, "network",
                                        ModeText(hello.updateRate)};
  mcap::WriterOptions writer;
  writer.library = "ostrel record";
  writer.overwrite = options.overwrite;
  writer.compression = options.compress ? mcap::Compression::kZstd : mcap::Compression::kNone;
  auto opened = recording::RecordingFile::Open(options.file, std::move(writer),
                                               recording::StartMetadata(start));
  if (!opened) {
    outcome.fileError = opened.error().message;
    return outcome;
  }
  NetworkRecording recording{std::move(opened).value()};
  recording::RecordingFile& file = recording.file();

  // Written before keepGoing is first asked, so even an immediate stop records the snapshot.
  mcap::Status written = recording.Write(*snapshot, startNs, nowNs());
  while (written && keepGoing(figures(file))) {
    auto update = client.NextUpdate(kPoll);
    if (update) {
      // A timeout is no failure, only a quiet kPoll: the loop goes on to ask keepGoing again. Any
      // other error ends it with `written` still good, so the file is closed properly below.
      written = recording.Write(*update, recording::WallClockNs(), nowNs());
    } else if (update.error().kind != ErrorKind::kTimeout) {
      outcome.connectionError = std::move(update).error();
      break;
    }
    // Reached on quiet rounds too, so the file gets its turn when no update comes.
    if (written) written = file.Poll(nowNs());
  }
  // Asked to stop: what the server has sent already is still taken, for a bounded while.
  const SteadyClock::time_point drainEnd = SteadyClock::now() + kDrainAtMost;
  // Skipped after a lost connection, from which nothing more can come.
  while (written && !outcome.connectionError) {
    const auto left = std::chrono::duration_cast<Timeout>(drainEnd - SteadyClock::now());
    if (left <= Timeout::zero()) break;
    // The wait never runs past the drain's end: with 30 ms left it is 30 ms, not the 50 of
    // kDrainQuiet.
    auto update = client.NextUpdate(std::min(kDrainQuiet, left));
    if (!update) break;
    written = recording.Write(*update, recording::WallClockNs(), nowNs());
  }
  // Taken here for the two early returns below, and again after Close, which may still add bytes.
  outcome.figures = figures(file);
  if (!written) {
    outcome.fileError = written.error().message;
    return outcome;
  }
  // No message means no file worth keeping; a connection error found above is still reported
  // beside nothingRecorded.
  if (file.Messages() == 0) {
    file.Discard();
    outcome.nothingRecorded = true;
    return outcome;
  }
  const recording::RecordingEnd end{
      recording::WallClockNs(), file.Messages(), 0,
      outcome.connectionError ? outcome.connectionError->message : std::string{}, hello.updateRate};
  // A failure here can stand beside a connection error: the outcome then carries both.
  if (mcap::Status closed = file.Close(recording::EndMetadata(end)); !closed) {
    outcome.fileError = closed.error().message;
  }
  outcome.figures = figures(file);
  return outcome;
}

}  // namespace ostrel::client
