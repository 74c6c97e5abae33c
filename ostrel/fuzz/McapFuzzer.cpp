// Reads one input as an MCAP file, as `ostrel replay` does: the reader opens it (from its
// summary or by a scan), the replay chooses the channels it can play, every message is read
// in log-time order and each playable one decoded into entries, and a seek reads back the
// latest message of each channel. Checks what each step promises:
//  - a file that starts with the MCAP magic always opens (damage is reported, not refused);
//  - messages come in log-time order, each on a channel the file defines;
//  - every line shown of it (a skipped channel, damage) is one line;
//  - every decoded entry has a whole, normalised path below its channel's table;
//  - a seek's messages are in log-time order, one per channel at most, none after the time.
// Memory is bounded by the sanitizer's limits: a size the file claims that drove an
// allocation past them is reported as a failure.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcap/McapReader.h"
#include "replay/PayloadDecoder.h"
#include "replay/ReplayChannels.h"
#include "replay/SeekState.h"
#include "replay/ShownText.h"
#include "testkit/Interruptible.h"
#include "wire/Paths.h"

namespace {

namespace mcap = ostrel::detail::mcap;
namespace replay = ostrel::detail::replay;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "mcap fuzzer: %s\n", what.c_str());
  std::abort();
}

void CheckOneLine(const std::string& line) {
  if (line.empty()) Fail("an empty line");
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
    Fail("a line of more than one line: " + line);
  }
}

// The reader's messages as the replay's seek reads them.
class ReaderSource final : public replay::MessageSource {
 public:
  explicit ReaderSource(const mcap::McapReader& reader) : m_reader{reader} {}

  ostrel::Result<void, replay::ReadStopped> Read(std::span<const replay::ChannelId> channels,
                                                 std::uint64_t from, std::uint64_t through,
                                                 const Visitor& visit) override {
    std::vector<std::uint16_t> sorted{channels.begin(), channels.end()};
    std::sort(sorted.begin(), sorted.end());
    auto cursor = m_reader.Messages({from, through, std::move(sorted)});
    while (auto message = cursor.Next()) visit(message->channelId, message->logTime, message->data);
    if (cursor.damage()) return replay::ReadStopped{cursor.damage()->reason};
    return {};
  }

 private:
  const mcap::McapReader& m_reader;
};

// The input as a file the reader can open by name, in memory.
class MemoryFile {
 public:
  MemoryFile() : m_fd{::memfd_create("mcap-fuzz", 0)} {
    if (m_fd < 0) Fail("memfd_create failed");
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }
  ~MemoryFile() { ::close(m_fd); }
  void Hold(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(m_fd, 0) != 0) Fail("ftruncate failed");
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = testkit::RetryInterrupted(
          [&] { return ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done)); });
      if (wrote <= 0) Fail("pwrite failed");
      done += static_cast<std::size_t>(wrote);
    }
  }
  const std::string& path() const { return m_path; }

 private:
  int m_fd;
  std::string m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  file.Hold(data, size);
  auto reader = mcap::McapReader::Open(file.path());
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  if (!reader) {
    if (bytes.substr(0, mcap::kMagic.size()) == mcap::kMagic) {
      Fail("a file that starts with the magic was refused: " + reader.error().message);
    }
    CheckOneLine(replay::ShownText(reader.error().message));
    return 0;
  }
  if (reader->damage()) CheckOneLine(replay::ShownText(reader->damage()->reason));

  // The replay's choice of channels, as ReplayDriver makes it.
  std::vector<replay::ChannelDescription> descriptions;
  for (const auto& [id, channel] : reader->channels()) {
    replay::ChannelDescription d{id, channel.topic, channel.messageEncoding, {}, {}, {}};
    if (const auto schema = reader->schemas().find(channel.schemaId);
        schema != reader->schemas().end()) {
      d.schemaName = schema->second.name;
      d.schemaEncoding = schema->second.encoding;
      d.schema = schema->second.data;
    }
    descriptions.push_back(std::move(d));
  }
  const replay::ChannelChoice choice = replay::ChooseChannels(descriptions);
  for (const auto& skipped : choice.skipped) {
    CheckOneLine(replay::ShownText(replay::SkippedLine(skipped)));
  }
  std::map<std::uint16_t, const replay::PlayableChannel*> playable;
  std::vector<replay::ChannelId> ids;
  for (const auto& channel : choice.playable) {
    playable.emplace(channel.id, &channel);
    ids.push_back(channel.id);
  }

  // Every message in log-time order, each playable one decoded.
  replay::PayloadDecoder decoder;
  auto cursor = reader->Messages();
  std::uint64_t last = 0;
  std::uint64_t count = 0;
  while (auto message = cursor.Next()) {
    if (message->logTime < last) Fail("a message before the one read ahead of it");
    last = message->logTime;
    if (!reader->channels().contains(message->channelId)) Fail("a message on no channel");
    ++count;
    const auto found = playable.find(message->channelId);
    if (found == playable.end()) continue;
    const replay::PlayableChannel& channel = *found->second;
    const replay::DecodedPayload decoded =
        decoder.Decode(channel.topic, channel.fields, message->data);
    for (const std::string& problem : decoded.problems) CheckOneLine(replay::ShownText(problem));
    const std::string table = ostrel::detail::wire::NormalizePath(channel.topic);
    for (const auto& entry : decoded.entries) {
      if (entry.path.empty() || ostrel::detail::wire::NormalizePath(entry.path) != entry.path) {
        Fail("an entry path that is not whole and normalised: " + entry.path);
      }
      if (!table.empty() && entry.path.rfind(table + "/", 0) != 0) {
        Fail("an entry outside its channel's table: " + entry.path);
      }
      if (!entry.value) Fail("an entry without a value: " + entry.path);
    }
  }
  if (cursor.damage()) CheckOneLine(replay::ShownText(cursor.damage()->reason));

  // A seek to the middle of the data, as a replay's.
  if (count > 0 && !ids.empty()) {
    const mcap::Statistics& stats = reader->statistics();
    const std::uint64_t start = stats.messageStartTime;
    const std::uint64_t end = std::max(start, stats.messageEndTime);
    const std::uint64_t middle = start + (end - start) / 2;
    ReaderSource source{*reader};
    const replay::SeekResult seek = replay::LatestAt(source, ids, start, middle);
    std::set<replay::ChannelId> seen;
    std::uint64_t previous = 0;
    for (const auto& message : seek.latest) {
      if (message.logTime > middle) Fail("a seek's message after the time sought");
      if (message.logTime < previous) Fail("a seek's messages out of log-time order");
      previous = message.logTime;
      if (!seen.insert(message.channel).second) Fail("a seek gave two messages of one channel");
    }
    if (seek.error) CheckOneLine(replay::ShownText(*seek.error));
  }
  return 0;
}
