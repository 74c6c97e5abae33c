#include "recording/lossless/LosslessRecorder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "ostrel/HandleFunctions.h"
#include "recording/RecordingMetadata.h"

namespace ostrel::detail::recording {
namespace {

void PrintLine(const std::string& line) {
  // One write, so that the line arrives whole.
  std::fputs(("ostrel: " + line + "\n").c_str(), stderr);
}

/// The Value a queued change stands for: a string's own, or one made for a boolean or
/// double (on the writer's thread, never the setter's).
std::shared_ptr<Value> ValueOf(QueuedChange& change) {
  switch (change.plain.type) {
    case OSTREL_BOOLEAN:
      return Value::MakeBoolean(change.plain.data.v_boolean != 0, change.plain.last_change);
    case OSTREL_DOUBLE:
      return Value::MakeDouble(change.plain.data.v_double, change.plain.last_change);
    case OSTREL_STRING:
      // Moves the pointer out of the change, so a string change gives its Value only once.
      return std::move(change.string);
    case OSTREL_UNASSIGNED:
      break;
  }
  // A change of no known type gives null, which Drain takes as nothing to write.
  return nullptr;
}

/// Whether a client's write to the entry reaches someone: the schema's "writable" note, as
/// the live endpoint gives it.
bool WritableNow(InstanceHandle instance, EntryHandle entry, const std::string& path) {
  // Matches by handle, since the lookup by path returns a list; an entry that is not in it counts
  // as not writable.
  for (const EntryInfo& info : GetEntryInfo(instance, path)) {
    if (info.entry == entry) return (info.listenerFlags & kNotifyRemote) != 0;
  }
  return false;
}

}  // namespace

LosslessRecorder::LosslessRecorder(InstanceHandle instance, RecordingFile file,
                                   std::uint64_t startNs, double updateRate, Settings settings,
                                   LogClock logClock)
    : m_instance{instance},
      m_file{std::move(file)},
      m_name{m_file.path().string()},
      m_logClock{std::move(logClock)},
      m_startNs{startNs},
      m_settings{settings},
      m_queue{settings.queueCapacity},
      m_updateRate{updateRate} {}

LosslessRecorder::~LosslessRecorder() { Stop(); }

void LosslessRecorder::OnEntryChanged(EntryHandle entry, bool /*remote*/,
                                      const ChangedValue& value) noexcept {
  QueuedChange change{entry, value.plain,
                      value.plain.type == OSTREL_STRING ? value.shared : nullptr,
                      m_logClock.NowNs()};
  // A full queue counts the change as dropped; the setter goes on.
  if (m_queue.Push(change)) m_queued.fetch_add(1);
}

namespace {

bool HoldsTime(const ClockStatus& status) {
  return status.phase == ClockPhase::kStepping ||
         (status.phase == ClockPhase::kPlaying && status.unthrottled);
}

}  // namespace

void LosslessRecorder::OnClockTime(std::uint64_t /*timeNs*/) noexcept {
  if (!m_holdTime.load()) return;
  const std::uint64_t half = m_queue.Capacity() / 2;
  const auto roomy = [&] { return m_queued.load() - m_takenCount.load() <= half; };
  if (roomy()) return;
  m_heldTicks.fetch_add(1);
  std::unique_lock lock{m_roomMutex};
  m_roomWaiters.fetch_add(1);
  m_room.wait_for(lock, kLongestHold, [&] { return roomy() || !m_running.load(); });
  m_roomWaiters.fetch_sub(1);
}

void LosslessRecorder::OnClockChanged(const ClockStatus& status) noexcept {
  m_holdTime.store(HoldsTime(status));
  try {
    m_clockChanges.Add(status, WallClockNs());
  } catch (...) {
    // Out of memory: the change is missing from the metadata, the messages keep their times.
  }
}

void LosslessRecorder::Attach() {
  AddChangeObserver(m_instance, this);
  if (const auto& clock = m_logClock.Simulated()) {
    m_holdTime.store(HoldsTime(clock->Status()));
    clock->AddListener(this);
  }
  m_attached = true;
  // Every change from here on is queued, so the state read now misses none; a change that
  // both the state and the queue hold is written twice, the second time as itself.
  std::vector<EntryChange> state;
  for (EntryInfo& info : GetEntryInfo(m_instance, "")) {
    if (!info.value) continue;
    const auto index = static_cast<std::uint32_t>(m_known.size());
    const Known& known = m_known
                             .emplace(info.entry, Known{index, std::move(info.name),
                                                        (info.listenerFlags & kNotifyRemote) != 0})
                             .first->second;
    state.push_back({known.index, known.path, known.writable, std::move(info.value)});
  }
  if (mcap::Status written = m_file.ChangeAll(state, m_startNs, SteadyNs()); !written) {
    Fail(written.error().message);
  }
  m_stateMessages = m_file.Messages();
  Publish();
}

void LosslessRecorder::StartWriter() {
  m_writer = std::thread{[this] { RunWriter(); }};
}

// Setters never notify m_wake, so after an empty Drain a new change waits at most about idleWait.
// Poll runs on each round until a failure, so it is also called while no changes come in.
void LosslessRecorder::RunWriter() {
  for (;;) {
    const bool wrote = Drain();
    if (!m_failed) {
      if (mcap::Status polled = m_file.Poll(SteadyNs()); !polled) Fail(polled.error().message);
    }
    Publish();
    std::unique_lock lock{m_mutex};
    // Checked only after a Drain; what is queued after that Drain is left to the one in Stop.
    if (m_stopping) return;
    if (!wrote) m_wake.wait_for(lock, m_settings.idleWait, [this] { return m_stopping; });
  }
}

bool LosslessRecorder::Drain() {
  bool any = false;
  for (;;) {
    m_taken.clear();
    QueuedChange popped;
    while (m_taken.size() < m_settings.batch && m_queue.Pop(popped)) {
      m_taken.push_back(std::move(popped));
    }
    const std::size_t taken = m_taken.size();
    if (taken == 0) return any;
    // Room made: a tick held for it may go on.
    m_takenCount.fetch_add(taken);
    if (m_roomWaiters.load() > 0) {
      { std::lock_guard room{m_roomMutex}; }
      m_room.notify_all();
    }
    any = true;
    if (m_settings.beforeWriting) m_settings.beforeWriting(taken);
    if (m_failed) {
      m_lost += taken;
      continue;
    }
    m_batch.clear();
    m_times.clear();
    for (QueuedChange& change : m_taken) {
      const Known* known = Resolve(change.entry);
      std::shared_ptr<Value> value = ValueOf(change);
      if (known == nullptr || !value) {
        ++m_lost;
        continue;
      }
      m_batch.push_back({known->index, known->path, known->writable, std::move(value)});
      m_times.push_back(change.timeNs);
    }
    // A device's fields, first set together, join their channel together.
    m_file.Introduce(m_batch);
    for (std::size_t i = 0; i < m_batch.size() && !m_failed; ++i) {
      const std::uint64_t before = m_file.Messages();
      if (mcap::Status written = m_file.Change(m_batch[i], m_times[i], SteadyNs()); !written) {
        Fail(written.error().message);
        // The rest of the batch, and this change unless its message was taken before the
        // file failed: the messages taken that never reached the file, ChangesNotInFile
        // counts.
        m_lost += m_batch.size() - i - (m_file.Messages() - before);
      }
    }
  }
}

// The returned pointer outlives later inserts, because an unordered_map keeps its elements in
// place when it rehashes. The writable flag is read once, at first sight, and a handle without a
// name is not remembered.
const LosslessRecorder::Known* LosslessRecorder::Resolve(EntryHandle entry) {
  if (const auto it = m_known.find(entry); it != m_known.end()) return &it->second;
  std::string path = GetEntryName(entry);
  if (path.empty()) return nullptr;
  const bool writable = WritableNow(m_instance, entry, path);
  const auto index = static_cast<std::uint32_t>(m_known.size());
  return &m_known.emplace(entry, Known{index, std::move(path), writable}).first->second;
}

void LosslessRecorder::Stop() {
  if (m_stopped) return;
  m_stopped = true;
  // No more changes; once this returns no setter is inside OnEntryChanged.
  if (m_attached) {
    RemoveChangeObserver(m_instance, this);
    if (const auto& clock = m_logClock.Simulated()) clock->RemoveListener(this);
  }
  if (m_writer.joinable()) {
    {
      std::lock_guard lock{m_mutex};
      m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
  }
  Drain();
  const std::uint64_t dropped = m_queue.Dropped() + m_lost;
  if (!m_failed) {
    const RecordingEnd end{m_logClock.NowNs(), m_file.Messages(), dropped, {}, m_updateRate.load()};
    std::optional<SimulatedEnd> simulated;
    if (const auto& clock = m_logClock.Simulated()) {
      simulated = SimulatedEnd{clock->NowNs(), WallClockNs(), m_clockChanges.Text(),
                               m_clockChanges.Dropped()};
    }
    if (mcap::Status closed = m_file.Close(EndMetadata(end, simulated)); !closed) {
      Fail(closed.error().message);
    }
  }
  Publish();
  MarkEnded();
  // A writer that failed has said so once; what came after it was not recorded either way,
  // and no recording_end was written to count it.
  if (dropped != 0 && !m_failed) {
    PrintLine("recording " + m_name + ": " + std::to_string(dropped) +
              " changes were not recorded (the disk did not keep up); the file's "
              "recording_end metadata counts them");
  }
}

void LosslessRecorder::SetUpdateRate(double interval) { m_updateRate.store(interval); }

RecordingStatus LosslessRecorder::Status() const {
  RecordingStatus status;
  status.recording = m_running.load();
  status.file = m_name;
  const std::int64_t ended = m_endedAfterNs.load();
  if (ended >= 0) {
    status.elapsedSeconds = static_cast<double>(ended) / 1e9;
  } else if (m_logClock.Simulated()) {
    // The log time recorded so far: the simulated seconds.
    const std::uint64_t now = m_logClock.NowNs();
    status.elapsedSeconds = now > m_startNs ? static_cast<double>(now - m_startNs) / 1e9 : 0.0;
  } else {
    status.elapsedSeconds = static_cast<double>(SteadyNs()) / 1e9;
  }
  status.messages = m_messages.load();
  status.bytes = m_bytes.load();
  status.droppedChanges = m_queue.Dropped() + m_lostShown.load();
  std::lock_guard lock{m_errorMutex};
  status.error = m_error;
  return status;
}

// Counts from construction on the steady clock, so a change of the wall clock does not disturb
// elapsed time or the times given to m_file.
std::uint64_t LosslessRecorder::SteadyNs() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - m_started)
                                        .count());
}

void LosslessRecorder::Fail(const std::string& error) {
  m_failed = true;
  // The writer's line says what became of the part file.
  const std::string line = "recording " + m_name + " stopped: " + error;
  PrintLine(line);
  MarkEnded();
  std::lock_guard lock{m_errorMutex};
  m_error = line;
}

void LosslessRecorder::MarkEnded() {
  // Writer thread or the stopping one, never both at once: the writer is joined first.
  if (!m_running.load()) return;
  // On the log clock: a simulation's seconds recorded, or the wall clock's.
  std::uint64_t elapsed = SteadyNs();
  if (m_logClock.Simulated()) {
    const std::uint64_t now = m_logClock.NowNs();
    elapsed = now > m_startNs ? now - m_startNs : 0;
  }
  m_endedAfterNs.store(static_cast<std::int64_t>(elapsed));
  m_running.store(false);
}

std::uint64_t LosslessRecorder::ChangesNotInFile() const {
  if (!m_failed) return 0;
  // The messages missing from the file are the last ones handed to it: changes, unless the
  // state's own messages are missing too.
  return m_file.Messages() - std::max(m_stateMessages, m_file.MessagesInFile());
}

void LosslessRecorder::Publish() {
  // A failed file takes no more: what it holds is what it will ever hold.
  m_messages.store(m_failed ? m_file.MessagesInFile() : m_file.Messages());
  m_bytes.store(m_file.Bytes());
  m_lostShown.store(m_lost + ChangesNotInFile());
}

}  // namespace ostrel::detail::recording
