/*
 * Plays a recording's messages into an instance's entries at the pace of a replay clock, and takes
 * commands from the process's own calls, from writes to the replay table and from requests through
 * the link. Open checks the file, sets the entries as they stand at the data's start and only then
 * attaches the link and the listeners; Start runs Step on a thread. Each command goes through
 * RunCommand, which changes the clock under m_mutex, moves the entries after a seek, tells the
 * table and the link, and wakes the thread. m_cursor and m_next hold the place in the recording,
 * so a seek replaces both.
 */
#include "replay/ReplayDriver.h"

#include <algorithm>
#include <iostream>

#include "ostrel/HandleFunctions.h"
#include "replay/ReplayWritePolicy.h"
#include "replay/ShownText.h"
#include "serverlink/RecordedValue.h"
#include "serverlink/RemoteWrites.h"
#include "wire/Paths.h"

namespace ostrel {

namespace mcap = detail::mcap;
using detail::PlaybackAnswer;
using detail::PlaybackRefusal;
using detail::PlaybackRequest;
using detail::PlaybackState;
using detail::replay::ChannelDescription;
using detail::replay::ChannelId;
using detail::replay::DataRange;
using detail::replay::ShownText;

namespace {

std::vector<ChannelDescription> Describe(const mcap::McapReader& reader) {
  std::vector<ChannelDescription> out;
  for (const auto& [id, channel] : reader.channels()) {
    ChannelDescription d{id, channel.topic, channel.messageEncoding, {}, {}, {}};
    // A channel whose schema id is not in the file keeps empty schema fields and is still listed,
    // which leaves the judgement to ChooseChannels.
    if (const auto schema = reader.schemas().find(channel.schemaId);
        schema != reader.schemas().end()) {
      d.schemaName = schema->second.name;
      d.schemaEncoding = schema->second.encoding;
      d.schema = schema->second.data;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The replay's own table is the replay's: a recording of a replay does not write it.
bool IsReplayTable(std::string_view path) { return path.starts_with(detail::replay::kTablePrefix); }

}  // namespace

Result<std::unique_ptr<ReplayDriver>, ReplayError> ReplayDriver::Open(
    InstanceHandle instance, const std::filesystem::path& file, const ReplayOptions& options,
    std::shared_ptr<Clock> time) {
  const std::string name = file.string();
  // Notes gathered so far travel with the refusal, so that a caller who gets no driver still
  // learns why channels were skipped.
  const auto refuse = [&name](const std::string& why, std::vector<std::string> notes = {}) {
    return ReplayError{ShownText("cannot replay " + name + ": " + why), std::move(notes)};
  };
  // A second driver would put its own link and write policy on the instance, and whichever was
  // destroyed first would clear them under the other.
  if (detail::FindPlaybackLink(instance)) {
    return refuse("this instance replays a recording already");
  }
  // Checked before anything is built, because the answer of the SetSpeed further down is dropped.
  if (auto speed = detail::replay::ReplayClock::CheckSpeed(options.speed); !speed) {
    return refuse(speed.error().reason);
  }
  auto reader = mcap::McapReader::Open(file);
  if (!reader) return refuse(reader.error().message);
  const mcap::Statistics& stats = reader->statistics();
  const std::optional<mcap::Damage>& damage = reader->damage();
  // A file cut off before its first message is told apart from one that is merely empty, so that
  // the reason given fits.
  if (stats.messageCount == 0) {
    if (damage) {
      return refuse("it holds no message before byte " + std::to_string(damage->offset) +
                    ", where it cannot be read on: " + damage->reason);
    }
    return refuse("it holds no messages; record a run into it first");
  }
  const auto descriptions = Describe(reader.value());
  auto choice = detail::replay::ChooseChannels(descriptions);
  std::vector<std::string> notes;
  for (const auto& skipped : choice.skipped) {
    notes.push_back(ShownText(detail::replay::SkippedLine(skipped)));
  }
  if (choice.playable.empty()) {
    return refuse("none of its " + std::to_string(choice.skipped.size()) +
                      " channels holds JSON messages with a JSON Schema the tree can hold (each "
                      "is named above with why)",
                  std::move(notes));
  }
  // Damage met here comes after at least one message, so it becomes a note and not a refusal.
  if (damage) {
    notes.push_back(ShownText(name + ": " + detail::replay::DamageLine(*damage) +
                              "; replaying the messages before it"));
  }
  // `stats` and `damage` refer into the reader that is moved away here, so neither may be used
  // below.
  std::unique_ptr<ReplayDriver> driver{
      new ReplayDriver{instance, file, options, std::move(time), std::move(reader.value())}};
  driver->m_notes = std::move(notes);
  // m_ids is what the source is asked for at every seek, so messages of skipped channels are not
  // requested at all.
  for (auto& playable : choice.playable) {
    driver->m_ids.push_back(playable.id);
    driver->m_channels.emplace(playable.id, Channel{std::move(playable)});
  }
  {
    // ApplySeek expects m_mutex to be held, even though no other thread knows the driver yet.
    std::lock_guard lock{driver->m_mutex};
    // Paused at the very start, whenever Start comes.
    const Clock::TimePoint now = driver->m_time->Now();
    // The clock is made and paused with one and the same `now`, so that the time spent since the
    // constructor does not count as played.
    driver->m_clock = detail::replay::ReplayClock{driver->m_clock.Data(), now, options.loop};
    driver->m_clock.Pause(now);
    (void)driver->m_clock.SetSpeed(options.speed, now);
    // Entries and table are filled before the link is attached and the listeners are added, so the
    // first command finds a complete state to change.
    driver->ApplySeek(driver->m_clock.Data().start);
    driver->m_table.Publish(driver->m_clock.StateAt(now), driver->m_clock.Loop());
    driver->m_link->Publish(driver->m_clock);
  }
  // The handler holds a plain pointer to the driver, which is why the destructor must call Detach.
  // It is attached before the instance gets the link, so whoever finds the link there also finds a
  // handler in it.
  ReplayDriver* self = driver.get();
  driver->m_link->Attach([self](const PlaybackRequest& request) { return self->Control(request); });
  detail::SetRemoteWritePolicy(instance, std::make_shared<detail::replay::ReplayWritePolicy>());
  detail::SetPlaybackLink(instance, driver->m_link);
  driver->ListenToControls();
  return driver;
}

// Members are built in the order the header declares them, and later ones read earlier ones:
// m_clock needs m_reader and m_time, m_table needs m_clock and m_file, m_link needs m_time and
// m_clock. Keep that order when adding a member. An end below the start is raised to it (start 5,
// end 3 gives 5 to 5), since ReplayTable::ToLogTime subtracts the two as unsigned numbers.
ReplayDriver::ReplayDriver(InstanceHandle instance, std::filesystem::path file,
                           ReplayOptions options, std::shared_ptr<Clock> time,
                           mcap::McapReader reader)
    : m_instance{instance},
      m_file{std::move(file)},
      m_options{options},
      m_time{std::move(time)},
      m_reader{std::move(reader)},
      m_clock{DataRange{m_reader.statistics().messageStartTime,
                        std::max(m_reader.statistics().messageStartTime,
                                 m_reader.statistics().messageEndTime)},
              m_time->Now(), options.loop},
      m_source{m_reader},
      m_table{instance, m_clock.Data(), m_file.string()},
      m_link{std::make_shared<detail::replay::ReplayLink>(m_time, m_clock)} {}

// The order matters: the thread ends first because it uses everything else, then the listeners,
// then the link. m_stopping is set before Interrupt so that the woken thread sees it and leaves
// its loop. The thread is not joinable if Start was never called.
ReplayDriver::~ReplayDriver() {
  m_stopping = true;
  m_time->Interrupt();
  if (m_thread.joinable()) m_thread.join();
  for (ListenerHandle listener : m_listeners) RemoveEntryListener(listener);
  // A command a listener was giving when it was removed ends before the driver does.
  WaitForNotifierQueue(m_instance, 30.0);
  // Waits for a client's command still running, then drops the handler that points to this driver.
  // The server may go on holding the link itself.
  m_link->Detach();
  detail::SetPlaybackLink(m_instance, nullptr);
  detail::SetRemoteWritePolicy(m_instance, nullptr);
}

// Turns clients' writes to the four controls into commands. Only remote changes are asked for, so
// that what the driver publishes itself does not come back as a command. The callbacks hold
// `this`, so their handles are kept for the destructor to remove.
void ReplayDriver::ListenToControls() {
  const auto listen = [this](EntryHandle entry, auto&& command) {
    m_listeners.push_back(AddEntryListener(
        entry,
        [command](const EntryNotification& n) {
          if (n.value) command(*n.value);
        },
        kNotifyRemote));
  };
  listen(m_table.Time(), [this](const Value& v) {
    if (v.type() == OSTREL_DOUBLE) Seek(v.GetDouble());
  });
  listen(m_table.Playing(), [this](const Value& v) {
    if (v.type() != OSTREL_BOOLEAN) return;
    v.GetBoolean() ? Play() : Pause();
  });
  listen(m_table.Speed(), [this](const Value& v) {
    // The refusal can be dropped here: RunCommand has already published the actual speed over the
    // refused one.
    if (v.type() == OSTREL_DOUBLE) (void)SetSpeed(v.GetDouble());
  });
  listen(m_table.Loop(), [this](const Value& v) {
    if (v.type() == OSTREL_BOOLEAN) SetLoop(v.GetBoolean());
  });
}

// A second call does nothing while the thread exists. Play comes before the thread is made, so its
// first Step already meets a running clock.
void ReplayDriver::Start() {
  if (m_thread.joinable()) return;
  if (!m_options.paused) Play();
  m_thread = std::thread{[this] { Run(); }};
}

void ReplayDriver::Run() {
  while (!m_stopping) {
    const std::optional<Clock::TimePoint> wake = Step();
    // Tested again because the destructor may have begun during Step; sleeping now would only
    // delay the join.
    if (m_stopping) break;
    m_time->SleepUntil(wake);
  }
}

std::optional<ReplayDriver::Clock::TimePoint> ReplayDriver::Step() {
  std::lock_guard lock{m_mutex};
  const Clock::TimePoint now = m_time->Now();
  // Messages due by now are set before Advance can end or wrap the clock. The other way round, a
  // wrap would replace the cursor and the last messages of the recording would be lost.
  PlayDue(m_clock.TimeAt(now));
  if (const auto state = m_clock.Advance(now)) {
    if (state->didSeek) ApplySeek(state->timeNs);
    Announce(*state);
  }
  if (const auto time = m_clock.TakeTimeMessage(now)) {
    m_table.PublishTime(*time);
    m_link->TellTime(*time);
  }
  m_link->Publish(m_clock);
  // PlayDue leaves the first message not yet due in m_next, and its log time lets the clock choose
  // when to wake.
  std::optional<std::uint64_t> next;
  if (m_next) next = m_next->logTime;
  return m_clock.NextWake(now, next);
}

// Asks the clock at this moment and not the table, so the time is current between two Steps as
// well. Both times count from the data's start, which makes the second one the recording's length.
ReplayStatus ReplayDriver::Status() const {
  std::lock_guard lock{m_mutex};
  const PlaybackState state = m_clock.StateAt(m_time->Now());
  return {state.phase, m_table.ToSeconds(state.timeNs), m_table.ToSeconds(m_clock.Data().end),
          state.speed, m_clock.Loop()};
}

// `change` gets a `now` taken under the lock and returns the clock's new state or a refusal. After
// a seek the entries are moved before Announce, so a client told of the new time finds the
// matching values. The answer is the state as Announce returns it, with its sequence number.
template <class Change>
PlaybackAnswer ReplayDriver::RunCommand(Change&& change) {
  std::optional<PlaybackAnswer> result;
  {
    std::lock_guard lock{m_mutex};
    const Clock::TimePoint now = m_time->Now();
    PlaybackAnswer command = change(now);
    if (command) {
      if (command->didSeek) ApplySeek(command->timeNs);
      result.emplace(Announce(*command));
    } else {
      // A client's refused value is put back by the actual state.
      m_table.Publish(m_clock.StateAt(now), m_clock.Loop());
      result.emplace(std::move(command).error());
    }
  }
  // The thread recomputes when to wake, and sends the time a command owes.
  m_time->Interrupt();
  return std::move(*result);
}

void ReplayDriver::Play() {
  (void)RunCommand([this](Clock::TimePoint now) -> PlaybackAnswer { return m_clock.Play(now); });
}

void ReplayDriver::Pause() {
  (void)RunCommand([this](Clock::TimePoint now) -> PlaybackAnswer { return m_clock.Pause(now); });
}

void ReplayDriver::Seek(double seconds) {
  (void)RunCommand([this, seconds](Clock::TimePoint now) -> PlaybackAnswer {
    // ToLogTime clamps the target: with 10 s of data, -1 and NaN go to the start and 12 goes to
    // the end.
    return m_clock.Seek(m_table.ToLogTime(seconds), now);
  });
}

Result<void, ReplayError> ReplayDriver::SetSpeed(double speed) {
  // Unlike Play, Pause, Seek and SetLoop, this call hands a refusal back to its caller.
  const PlaybackAnswer answer =
      RunCommand([this, speed](Clock::TimePoint now) { return m_clock.SetSpeed(speed, now); });
  if (!answer) return ReplayError{answer.error().reason, {}};
  return {};
}

void ReplayDriver::SetLoop(bool loop) {
  (void)RunCommand(
      [this, loop](Clock::TimePoint now) -> PlaybackAnswer { return m_clock.SetLoop(loop, now); });
}

PlaybackAnswer ReplayDriver::Control(const PlaybackRequest& request) {
  // Capturing the request by reference is enough, since RunCommand calls the function before it
  // returns. Coming through the link, the control mutex is already held when m_mutex is taken.
  return RunCommand(
      [this, &request](Clock::TimePoint now) { return m_clock.Control(request, now); });
}

// Sets the latest messages as of `time`, then reads on from one nanosecond later, so that no
// message is missed or set twice: a seek to 500 covers those logged at 500 and the cursor begins
// at 501. At the data's end no cursor is made, which also keeps time + 1 from overflowing.
void ReplayDriver::ApplySeek(std::uint64_t time) {
  const detail::replay::SeekResult seek =
      detail::replay::LatestAt(m_source, m_ids, m_clock.Data().start, time);
  // An error does not stop the seek: whatever was found is still set. The file is read before the
  // gate is taken, so the gate is held for the sets alone.
  if (seek.error) Report(m_file.string() + ": " + *seek.error);
  {
    std::unique_lock gate{m_link->SetGate()};
    for (const auto& message : seek.latest) SetFromMessage(message.channel, message.payload);
  }
  // The message read ahead belongs to the old place and would otherwise be played at the new one.
  m_next.reset();
  m_cursor.reset();
  if (time < m_clock.Data().end) m_cursor.emplace(m_source.Forward(m_ids, time + 1));
}

// m_next is one message of read-ahead, kept between calls. With messages at 10, 20 and 30 and
// `through` at 20, the first two are set and the third waits in m_next.
void ReplayDriver::PlayDue(std::uint64_t through) {
  std::vector<mcap::Message> batch;
  for (;;) {
    if (!m_next) {
      if (!m_cursor) break;
      m_next = m_cursor->Next();
      if (!m_next) {
        if (m_cursor->damage())
          Report(m_file.string() + ": " + detail::replay::DamageLine(*m_cursor->damage()));
        // Without a cursor later calls stop at once, until a seek makes a new one.
        m_cursor.reset();
        break;
      }
    }
    if (m_next->logTime > through) break;
    batch.push_back(std::move(*m_next));
    // Moving out of an optional does not empty it; without the reset the loop would take the
    // moved-from message again.
    m_next.reset();
  }
  if (batch.empty()) return;
  // The messages due at one wake reach each client in one update.
  std::unique_lock gate{m_link->SetGate()};
  for (const mcap::Message& message : batch) SetFromMessage(message.channelId, message.data);
}

void ReplayDriver::SetFromMessage(ChannelId channel, std::string_view payload) {
  const auto found = m_channels.find(channel);
  if (found == m_channels.end()) return;
  Channel& c = found->second;
  const detail::replay::DecodedPayload decoded =
      m_decoder.Decode(c.playable.topic, c.playable.fields, payload);
  // One flag serves this report and the one for paths below, so a channel is reported here at most
  // once, with the first problem met.
  if (!decoded.problems.empty() && !c.warned) {
    c.warned = true;
    Report("channel " + std::to_string(channel) + " (" + c.playable.topic +
           "): " + decoded.problems.front() + "; its other fields are replayed");
  }
  for (const auto& entry : decoded.entries) {
    if (IsReplayTable(entry.path)) continue;
    // The path goes in with handle 0 first, so CheckPath and GetEntry run only the first time it
    // is seen.
    auto [handle, made] = m_entries.try_emplace(entry.path, 0);
    if (made) {
      // An entry a client could not name (a control character, too long) is left out:
      // handle 0 from here on.
      if (auto problem = detail::wire::CheckPath(entry.path, false)) {
        if (!c.warned) {
          c.warned = true;
          Report("channel " + std::to_string(channel) + " (" + c.playable.topic + "): entry " +
                 entry.path + " is left out: its " + *problem + "; its other fields are replayed");
        }
      } else {
        handle->second = GetEntry(m_instance, entry.path);
      }
    }
    if (handle->second == 0) continue;
    detail::SetRecordedValue(handle->second, entry.value);
  }
}

// The link's clock is published before the listeners are told, so one that asks Current finds the
// new state and not the old.
PlaybackState ReplayDriver::Announce(const PlaybackState& state) {
  m_table.Publish(state, m_clock.Loop());
  m_link->Publish(m_clock);
  return m_link->TellChanged(state);
}

void ReplayDriver::Report(const std::string& line) {
  // Each once: a damaged block is met again at every seek across it. One write, so that
  // the line arrives whole.
  if (m_reported.insert(line).second) std::cerr << ("ostrel replay: " + ShownText(line) + "\n");
}

}  // namespace ostrel
