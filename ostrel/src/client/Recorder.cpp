#include "ostrel/client/Recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "client/HeardClock.h"
#include "recording/RecordingFile.h"
#include "recording/RecordingMetadata.h"
#include "wire/ClockPaths.h"
#include "wire/Paths.h"

namespace ostrel::client {
namespace {

using namespace ostrel::detail;
using SteadyClock = std::chrono::steady_clock;

// How long one wait for an update lasts before keepGoing is asked again.
constexpr Timeout kPoll{100};
// At the stop, updates already on their way are still taken: until none comes for
// kDrainQuiet, and for kDrainAtMost in all, since a server that sends every period never
// goes quiet.
constexpr Timeout kDrainQuiet{50};
constexpr Timeout kDrainAtMost{200};

std::string ModeText(double updateRate) {
  char text[200];
  std::snprintf(text, sizeof text,
                "coalesced at the server's update period of %g s: a value that changed more "
                "than once between two updates is recorded once, with its last value",
                updateRate);
  return text;
}

/// The recording of one connection: entries get dense indices by path. Only those under
/// `prefix` are written; the clock's table may be heard besides them.
class NetworkRecording {
 public:
  NetworkRecording(recording::RecordingFile file, std::string prefix)
      : m_file{std::move(file)}, m_prefix{std::move(prefix)} {}

  mcap::Status Write(const std::vector<EntryValue>& entries, std::uint64_t timeNs,
                     std::uint64_t nowNs) {
    std::vector<recording::EntryChange> changes;
    changes.reserve(entries.size());
    for (const EntryValue& entry : entries) {
      if (!entry.value || !wire::PrefixCovers(m_prefix, entry.path)) continue;
      const auto [it, made] =
          m_entries.try_emplace(entry.path, Known{static_cast<std::uint32_t>(m_entries.size())});
      // Writability is told for new entries only; it stays as first heard.
      if (made) it->second.writable = entry.writable.value_or(false);
      changes.push_back({it->second.index, it->first, it->second.writable, entry.value});
    }
    if (changes.empty()) return {};
    return m_file.ChangeAll(changes, timeNs, nowNs);
  }

  recording::RecordingFile& file() { return m_file; }

 private:
  struct Known {
    std::uint32_t index = 0;
    bool writable = false;
  };
  recording::RecordingFile m_file;
  const std::string m_prefix;
  std::map<std::string, Known, std::less<>> m_entries;
};

/// Whether the user's prefix (normalised) holds the whole clock table, which then needs no
/// subscription of its own.
bool CoversClockTable(std::string_view prefix) {
  return wire::PrefixCovers(prefix, clock::kTableName);
}

}  // namespace

RecordOutcome Record(Client& client, const RecordOptions& options,
                     const std::function<bool(const RecordFigures&)>& keepGoing, Timeout timeout) {
  RecordOutcome outcome;
  const SteadyClock::time_point started = SteadyClock::now();
  const auto nowNs = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - started).count());
  };
  const std::string prefix = wire::NormalizePath(options.prefix);
  // A server's simulated clock is heard through its table, under the user's prefix or not:
  // subscribed first, so that the recording's first messages have a time on it.
  detail::HeardClock heardClock;
  const bool ownClockSubscription = !CoversClockTable(prefix);
  if (ownClockSubscription) {
    auto clockSnapshot = client.Subscribe(clock::kTableName, timeout);
    if (!clockSnapshot) {
      outcome.connectionError = std::move(clockSnapshot).error();
      return outcome;
    }
    heardClock.Take(*clockSnapshot, recording::WallClockNs());
  }
  auto snapshot = client.Subscribe(prefix, timeout);
  if (!snapshot) {
    outcome.connectionError = std::move(snapshot).error();
    return outcome;
  }
  if (!ownClockSubscription) heardClock.Take(*snapshot, recording::WallClockNs());
  // A server with no clock (a replay, another program) is recorded on the wall clock, and
  // its clock table's updates are not asked for.
  const bool simulated = heardClock.Simulated();
  if (ownClockSubscription && !simulated) {
    // Should it fail, what the table sends is passed over all the same (it is not under the
    // prefix), and a broken connection shows at the next update.
    static_cast<void>(client.Unsubscribe(clock::kTableName, timeout));
  }
  const auto logNs = [&] { return simulated ? heardClock.LogNs() : recording::WallClockNs(); };

  const std::uint64_t startNs = logNs();
  const HelloInfo& hello = client.Hello();
  const recording::RecordingStart start{hello.server, startNs, hello.updateRate, "network",
                                        ModeText(hello.updateRate)};
  std::optional<recording::SimulatedStart> simulatedStart;
  if (simulated) {
    simulatedStart = recording::SimulatedStart{heardClock.StartWallNs(), heardClock.TimeNs(),
                                               recording::WallClockNs()};
  }
  const auto figures = [&](recording::RecordingFile& file) {
    // The log time recorded so far: simulated seconds on a simulated clock.
    const std::uint64_t now = logNs();
    const double recorded = now > startNs ? static_cast<double>(now - startNs) / 1e9 : 0.0;
    return RecordFigures{static_cast<double>(nowNs()) / 1e9, file.Messages(), file.Bytes(),
                         recorded};
  };
  mcap::WriterOptions writer;
  writer.library = "ostrel record";
  writer.overwrite = options.overwrite;
  writer.compression = options.compress ? mcap::Compression::kZstd : mcap::Compression::kNone;
  auto opened = recording::RecordingFile::Open(options.file, std::move(writer),
                                               recording::StartMetadata(start, simulatedStart));
  if (!opened) {
    outcome.fileError = opened.error().message;
    return outcome;
  }
  NetworkRecording recording{std::move(opened).value(), prefix};
  recording::RecordingFile& file = recording.file();
  // An update's entries are stamped with the clock's time as that update leaves it.
  const auto take = [&](const std::vector<EntryValue>& entries) {
    if (simulated) heardClock.Take(entries, recording::WallClockNs());
    return recording.Write(entries, logNs(), nowNs());
  };

  mcap::Status written = recording.Write(*snapshot, startNs, nowNs());
  while (written && keepGoing(figures(file))) {
    auto update = client.NextUpdate(kPoll);
    if (update) {
      written = take(*update);
    } else if (update.error().kind != ErrorKind::kTimeout) {
      outcome.connectionError = std::move(update).error();
      break;
    }
    if (written) written = file.Poll(nowNs());
  }
  // Asked to stop: what the server has sent already is still taken, for a bounded while.
  const SteadyClock::time_point drainEnd = SteadyClock::now() + kDrainAtMost;
  while (written && !outcome.connectionError) {
    const auto left = std::chrono::duration_cast<Timeout>(drainEnd - SteadyClock::now());
    if (left <= Timeout::zero()) break;
    auto update = client.NextUpdate(std::min(kDrainQuiet, left));
    if (!update) break;
    written = take(*update);
  }
  outcome.figures = figures(file);
  if (!written) {
    outcome.fileError = written.error().message;
    return outcome;
  }
  if (file.Messages() == 0) {
    file.Discard();
    outcome.nothingRecorded = true;
    return outcome;
  }
  const recording::RecordingEnd end{
      logNs(), file.Messages(), 0,
      outcome.connectionError ? outcome.connectionError->message : std::string{}, hello.updateRate};
  std::optional<recording::SimulatedEnd> simulatedEnd;
  if (simulated) {
    simulatedEnd =
        recording::SimulatedEnd{heardClock.TimeNs(), recording::WallClockNs(),
                                heardClock.Changes().Text(), heardClock.Changes().Dropped()};
  }
  if (mcap::Status closed = file.Close(recording::EndMetadata(end, simulatedEnd)); !closed) {
    outcome.fileError = closed.error().message;
  }
  outcome.figures = figures(file);
  return outcome;
}

}  // namespace ostrel::client
