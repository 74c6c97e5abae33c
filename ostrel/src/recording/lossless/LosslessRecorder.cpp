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
      return std::move(change.string);
    case OSTREL_UNASSIGNED:
      break;
  }
  return nullptr;
}

/// Whether a client's write to the entry reaches someone: the schema's "writable" note, as
/// the live endpoint gives it.
bool WritableNow(InstanceHandle instance, EntryHandle entry, const std::string& path) {
  for (const EntryInfo& info : GetEntryInfo(instance, path)) {
    if (info.entry == entry) return (info.listenerFlags & kNotifyRemote) != 0;
  }
  return false;
}

}  // namespace

LosslessRecorder::LosslessRecorder(InstanceHandle instance, RecordingFile file,
                                   std::uint64_t startNs, double updateRate, Settings settings)
    : m_instance{instance},
      m_file{std::move(file)},
      m_name{m_file.path().string()},
      m_startNs{startNs},
      m_settings{settings},
      m_queue{settings.queueCapacity},
      m_updateRate{updateRate} {}

LosslessRecorder::~LosslessRecorder() { Stop(); }

void LosslessRecorder::OnEntryChanged(EntryHandle entry, bool /*remote*/,
                                      const ChangedValue& value) noexcept {
  QueuedChange change{entry, value.plain,
                      value.plain.type == OSTREL_STRING ? value.shared : nullptr, WallClockNs()};
  // A full queue counts the change as dropped; the setter goes on.
  m_queue.Push(change);
}

void LosslessRecorder::Attach() {
  AddChangeObserver(m_instance, this);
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

void LosslessRecorder::RunWriter() {
  for (;;) {
    const bool wrote = Drain();
    if (!m_failed) {
      if (mcap::Status polled = m_file.Poll(SteadyNs()); !polled) Fail(polled.error().message);
    }
    Publish();
    std::unique_lock lock{m_mutex};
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
  if (m_attached) RemoveChangeObserver(m_instance, this);
  if (m_writer.joinable()) {
    {
      std::lock_guard lock{m_mutex};
      m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
  }
  Drain();
  if (!m_failed) {
    const RecordingEnd end{
        WallClockNs(), m_file.Messages(), m_queue.Dropped() + m_lost, {}, m_updateRate.load()};
    if (mcap::Status closed = m_file.Close(EndMetadata(end)); !closed) {
      Fail(closed.error().message);
    }
  }
  Publish();
  m_endedAfterNs.store(static_cast<std::int64_t>(SteadyNs()));
  m_running.store(false);
  if (const std::uint64_t dropped = m_queue.Dropped() + m_lostShown.load(); dropped != 0) {
    PrintLine("recording " + m_name + ": " + std::to_string(dropped) +
              (m_failed ? " changes were not recorded"
                        : " changes were not recorded (the disk did not keep up); the file's "
                          "recording_end metadata counts them"));
  }
}

void LosslessRecorder::SetUpdateRate(double interval) { m_updateRate.store(interval); }

RecordingStatus LosslessRecorder::Status() const {
  RecordingStatus status;
  status.recording = m_running.load();
  status.file = m_name;
  const std::int64_t ended = m_endedAfterNs.load();
  status.elapsedSeconds =
      static_cast<double>(ended >= 0 ? static_cast<std::uint64_t>(ended) : SteadyNs()) / 1e9;
  status.messages = m_messages.load();
  status.bytes = m_bytes.load();
  status.droppedChanges = m_queue.Dropped() + m_lostShown.load();
  std::lock_guard lock{m_errorMutex};
  status.error = m_error;
  return status;
}

std::uint64_t LosslessRecorder::SteadyNs() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - m_started)
                                        .count());
}

void LosslessRecorder::Fail(const std::string& error) {
  m_failed = true;
  const std::string line = "recording " + m_name + " stopped: " + error +
                           "; the part file keeps what was written before";
  PrintLine(line);
  std::lock_guard lock{m_errorMutex};
  m_error = line;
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
